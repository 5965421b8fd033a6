/*
 * Runs tasks on a worker thread made at the first start and kept until destruction; under one
 * lock, start sets busy_ and the worker clears it, both signalling through changed_.
 */
#include "common/side_thread.h"

#include <system_error>
#include <utility>

namespace tandemreel {

SideThread::~SideThread() {
    if (thread_.joinable()) {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            closing_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void SideThread::start(std::function<void()> task) {
    // An earlier task's uncollected exception leaves from here, and the new task is then not run.
    wait();
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&SideThread::run, this);
        } catch (const std::system_error&) {
            task();
            return;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        task_ = std::move(task);
        busy_ = true;
    }
    changed_.notify_all();
}

void SideThread::wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return !busy_; });
    if (thrown_) {
        std::rethrow_exception(std::exchange(thrown_, nullptr));
    }
}

void SideThread::run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return closing_ || busy_; });
        // Only closing_ woke it; a task already handed over is finished before the thread ends.
        if (!busy_) {
            return;
        }
        // task_ is read unlocked below: start replaces it only once busy_ is false.
        hold.unlock();
        std::exception_ptr thrown;
        try {
            task_();
        } catch (...) {
            thrown = std::current_exception();  // on this thread it would end the process
        }
        hold.lock();
        thrown_ = thrown;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace tandemreel
