#pragma once

#include "common/run_state.h"
#include "compose/canvas/layout.h"

namespace tandemreel {

/// Settles the one canvas's layout from the first frames' sizes and prints its size and rate. The
/// canvas itself is made, black, when something first draws on it or takes it.
void layoutCanvas(RunState& state);

/// The canvas area a rectangle covers (a view: writing it writes the canvas).
cv::Mat canvasRegion(RunState& state, const PixelRect& rect);

}  // namespace tandemreel
