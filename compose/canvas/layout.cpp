/*
 * Places two pictures on one canvas by adding up their sizes, the margins and the gap; neither
 * picture is scaled.
 */
#include "compose/canvas/layout.h"

#include <algorithm>

namespace tandemreel {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;

}  // namespace

CanvasLayout computeLayout(int width1, int height1, int width2, int height2, bool vertical) {
    CanvasLayout layout;
    layout.first = {kMargin, kMargin, width1, height1};
    if (vertical) {
        layout.canvasWidth = std::max(width1, width2) + 2 * kMargin;
        layout.canvasHeight = height1 + height2 + 2 * kMargin + kGap;
        layout.second = {kMargin, kMargin + height1 + kGap, width2, height2};
    } else {
        // 640x480 beside 320x240 gives 640 + 320 + 8 + 4 = 972 wide and 488 high, the second at x
        // = 648.
        layout.canvasWidth = width1 + width2 + 2 * kMargin + kGap;
        layout.canvasHeight = std::max(height1, height2) + 2 * kMargin;
        layout.second = {kMargin + width1 + kGap, kMargin, width2, height2};
    }
    return layout;
}

}  // namespace tandemreel
