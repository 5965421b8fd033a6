#pragma once

#include <chrono>
#include <vector>

namespace tandemreel {

/// One updating line on a terminal while recording without a window.
class ProgressLine {
public:
    /// Counting to total passes where it is known (above 0).
    explicit ProgressLine(long total);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void update(long passes);
    void finish(long passes);

private:
    void show(long passes);

    bool enabled_;
    long total_ = 0;
    int shown_ = 0;  // the length of the line shown
    std::chrono::steady_clock::time_point shownAt_{};
};

/// The passes a run of inputs stating these frame counts makes: the shortest's count, or 0 where
/// any count is unknown.
long passesToCome(const std::vector<double>& frameCounts);

}  // namespace tandemreel
