#include "compose/progress_line.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace tandemreel {

ProgressLine::ProgressLine(long total) : enabled_(isatty(STDERR_FILENO) == 1), total_(total) {}

void ProgressLine::update(long passes) {
    const auto now = std::chrono::steady_clock::now();
    if (!enabled_ || now - shownAt_ < std::chrono::milliseconds(100)) {
        return;
    }
    shownAt_ = now;
    show(passes);
}

void ProgressLine::finish(long passes) {
    if (enabled_) {
        show(passes);
        std::fputc('\n', stderr);
    }
}

// Over the last line shown, which a shorter one blanks out to its end.
void ProgressLine::show(long passes) {
    char line[96];
    const int length = total_ > 0 && passes <= total_
                           ? std::snprintf(line, sizeof line, "Recorded %ld of %ld passes", passes, total_)
                           : std::snprintf(line, sizeof line, "Recorded %ld passes", passes);
    std::fprintf(stderr, "\r%s%*s", line, std::max(0, shown_ - length), "");
    shown_ = length;
}

long passesToCome(const std::vector<double>& frameCounts) {
    // Given the frames each input has left to pair (an offset leaves some unpaired), the
    // shortest bounds the passes.
    double fewest = 1e9;
    for (const double count : frameCounts) {
        if (!(count >= 1 && count < 1e9)) {
            return 0;
        }
        fewest = std::min(fewest, count);
    }
    return frameCounts.empty() ? 0 : static_cast<long>(fewest);
}

}  // namespace tandemreel
