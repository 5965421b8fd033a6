#pragma once

namespace tandemreel {

/// The output rates a run may have: what --FPS takes, and what the range check keeps.
constexpr int kLowestOutputFps = 1;
constexpr int kHighestOutputFps = 100;

/// Whether the output may have that rate.
constexpr bool isOutputFps(int fps) { return fps >= kLowestOutputFps && fps <= kHighestOutputFps; }

/// An input's rate, as its reader gives it, as a whole rate in 1..200; 25 when unusable.
int validSourceFps(double fpsProperty);

/// The output rate before options: the larger source rate.
int preliminaryOutputFps(int sourceFps1, int sourceFps2);

/// The output rate after its range check: outside 1..100 it becomes 25.
int checkedOutputFps(int outputFps);

}  // namespace tandemreel
