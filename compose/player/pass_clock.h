#pragma once

#include <chrono>
#include <cstdint>

namespace tandemreel {

/// When the passes are due while playing: pass n since the clock's start is due at the start
/// plus n periods, in whole nanoseconds from the start, so that the rate is the one asked
/// whatever each pass takes. A pass made so late that the next is due already starts the count
/// anew from itself, rather than a burst of passes to catch up.
class PassClock {
public:
    using Clock = std::chrono::steady_clock;

    /// For that many passes a second; 0: every pass is due at once.
    explicit PassClock(int fps) : fps_(fps > 0 ? fps : 0) {}

    /// The next pass is due at once, and starts the count anew.
    void restart() { restart_ = true; }

    bool due(Clock::time_point now) const { return fps_ == 0 || restart_ || now >= deadline(); }

    /// When the next pass is due.
    Clock::time_point deadline() const {
        return fps_ == 0 ? start_ : start_ + std::chrono::nanoseconds(passes_ * 1000000000LL / fps_);
    }

    /// A pass was made at `now`.
    void passMade(Clock::time_point now) {
        if (restart_) {
            start_ = now;
            passes_ = 1;
            restart_ = false;
            return;
        }
        ++passes_;
        if (now >= deadline()) {
            start_ = now;
            passes_ = 1;
        }
    }

private:
    std::int64_t fps_;
    Clock::time_point start_{};
    std::int64_t passes_ = 0;  // made since the start
    bool restart_ = true;
};

}  // namespace tandemreel
