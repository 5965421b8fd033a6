#include "compose/display/pacing.h"

#include "common/rounding.h"

namespace tandemreel {

int frameDelayMs(std::int64_t startTicks, std::int64_t endTicks, int outputFps,
                 double ticksPerSecond) {
    const int periodMs = 1000 / outputFps;
    const double elapsedMs =
        static_cast<double>(endTicks - startTicks) / ticksPerSecond * 1000.0;
    // A wait of 0 would wait for a key forever.
    const auto delay = roundHalfEven(periodMs - elapsedMs);
    return (!delay || *delay < 1) ? 1 : *delay;
}

bool isEscapeKey(int key) {
    return key != -1 && (key & 0xFF) == 27;
}

}  // namespace tandemreel
