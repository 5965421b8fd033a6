#pragma once

#include <cstdint>

namespace tandemreel {

/// Milliseconds left of the frame period after a pass took the ticks given; at least 1.
int frameDelayMs(std::int64_t startTicks, std::int64_t endTicks, int outputFps,
                 double ticksPerSecond);

/// True for a key code whose low 8 bits are ESC.
bool isEscapeKey(int key);

}  // namespace tandemreel
