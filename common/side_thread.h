#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

/// Side threads kept for a task on each of several things at once (each input, each half).
class EachAtOnce {
public:
    /// Runs task(0) to task(count - 1), each on a side thread of its own (made the first time
    /// it is needed), and returns when all are done; what any threw is thrown here, once all are
    /// done.
    template <typename Task>
    void run(int count, Task task) {
        while (static_cast<int>(sides_.size()) < count) {
            sides_.push_back(std::make_unique<SideThread>());
        }
        std::exception_ptr thrown;
        for (int k = 0; k < count; ++k) {
            // Where no thread can be had a side runs here, and may throw: the other sides still
            // run on what the caller holds, so they are waited for all the same.
            try {
                sides_[static_cast<std::size_t>(k)]->start([task, k] { task(k); });
            } catch (...) {
                thrown = thrown ? thrown : std::current_exception();
            }
        }
        for (int k = 0; k < count; ++k) {
            try {
                sides_[static_cast<std::size_t>(k)]->wait();
            } catch (...) {
                thrown = thrown ? thrown : std::current_exception();
            }
        }
        if (thrown) {
            std::rethrow_exception(thrown);
        }
    }

private:
    std::vector<std::unique_ptr<SideThread>> sides_;
};

}  // namespace tandemreel
