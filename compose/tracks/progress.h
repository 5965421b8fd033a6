#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tandemreel {

/// What the tracks' threads finish (a picture decoded, frames decoded again, an input's end),
/// counted for a caller that waits on them: the window's thread waits here, never on a reader.
class Progress {
public:
    using Clock = std::chrono::steady_clock;

    /// The count so far: what a wait after it waits to see passed.
    long mark() const {
        const std::lock_guard<std::mutex> hold(lock_);
        return count_;
    }

    /// Something was finished; from any thread.
    void note() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            ++count_;
        }
        changed_.notify_all();
    }

    /// Waits until something is finished after `mark`, or until the deadline.
    void waitAfter(long mark, Clock::time_point deadline) const {
        std::unique_lock<std::mutex> hold(lock_);
        changed_.wait_until(hold, deadline, [&] { return count_ != mark; });
    }

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    long count_ = 0;
};

/// The one count every track's threads note what they finish in: it lives as long as the
/// process, so that no thread notes into one gone.
Progress& decodingProgress();

}  // namespace tandemreel
