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

long passesToCome(double frameCount1, double frameCount2) {
    if (frameCount1 >= 1 && frameCount2 >= 1 && frameCount1 < 1e9 && frameCount2 < 1e9) {
        // Given the frames each input has left to pair (an offset leaves some unpaired), the
        // shorter bounds the passes.
        return static_cast<long>(std::min(frameCount1, frameCount2));
    }
    return 0;
}

}  // namespace tandemreel
