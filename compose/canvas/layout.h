#pragma once

#include "common/canvas_layout.h"

namespace tandemreel {

/// Side by side (or stacked) with a 4-pixel margin all round and a 4-pixel gap.
CanvasLayout computeLayout(int width1, int height1, int width2, int height2, bool vertical);

}  // namespace tandemreel
