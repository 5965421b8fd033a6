#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace tandemreel {

/// A thread kept for one task at a time: the caller hands a task over and later waits for it.
/// The window's thread gives its conversions to such threads and only waits for them, so that
/// what the library shares among its own threads is not done on the thread that waits for keys.
class SideThread {
public:
    SideThread() = default;
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;
    ~SideThread();

    /// Starts the task; on the caller's thread, before this returns, where no thread can be had.
    void start(std::function<void()> task);

    /// Waits until the task started last is done; what it threw is thrown here.
    void wait();

private:
    void run();

    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> task_;
    std::exception_ptr thrown_;  // by the task, for the caller's wait
    bool busy_ = false;
    bool closing_ = false;
};

/// Two side threads kept for a task on each of the two inputs at once.
class BothAtOnce {
public:
    /// Runs task(0) and task(1), each on its own thread, and returns when both are done; what
    /// either threw is thrown here, once both are done.
    template <typename Task>
    void run(Task task) {
        std::exception_ptr thrown;
        for (int k = 0; k < 2; ++k) {
            // Where no thread can be had a side runs here, and may throw: the other side still
            // runs on what the caller holds, so it is waited for all the same.
            try {
                sides_[k].start([task, k] { task(k); });
            } catch (...) {
                thrown = thrown ? thrown : std::current_exception();
            }
        }
        for (SideThread& side : sides_) {
            try {
                side.wait();
            } catch (...) {
                thrown = thrown ? thrown : std::current_exception();
            }
        }
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    }

private:
    SideThread sides_[2];
};

}  // namespace tandemreel
