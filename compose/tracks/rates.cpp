/*
 * Turns the inputs' frame rates into one whole output rate, with a fallback for values out of
 * range.
 */
#include "compose/tracks/rates.h"

#include "common/rounding.h"

#include <algorithm>

namespace tandemreel {

namespace {

constexpr int kFallbackFps = 25;

}  // namespace

int validSourceFps(double fpsProperty) {
    const auto rounded = roundHalfEven(fpsProperty);
    // Checked after rounding: 200.4 passes as 200, while 0.4 becomes 25.
    if (!rounded || *rounded < 1 || *rounded > 200) {
        return kFallbackFps;
    }
    return *rounded;
}

int preliminaryOutputFps(int sourceFps1, int sourceFps2) {
    return std::max(sourceFps1, sourceFps2);
}

int checkedOutputFps(int outputFps) {
    // Not clamped: 120 becomes 25, not 100.
    return isOutputFps(outputFps) ? outputFps : kFallbackFps;
}

}  // namespace tandemreel
