#include "compose/canvas/layout.h"

#include <algorithm>

namespace tandemreel {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;

// Where the scale from `from` to `to` puts the edge at x, rounded half up.
int scaledEdge(int x, int from, int to) {
    return static_cast<int>((2LL * x * to + from) / (2LL * from));
}

PixelRect scaledRect(const PixelRect& rect, const CanvasLayout& layout, int width, int height) {
    const int left = scaledEdge(rect.x, layout.canvasWidth, width);
    const int top = scaledEdge(rect.y, layout.canvasHeight, height);
    return {left, top, scaledEdge(rect.x + rect.width, layout.canvasWidth, width) - left,
            scaledEdge(rect.y + rect.height, layout.canvasHeight, height) - top};
}

}  // namespace

CanvasLayout computeLayout(int width1, int height1, int width2, int height2, bool vertical) {
    CanvasLayout layout;
    layout.first = {kMargin, kMargin, width1, height1};
    if (vertical) {
        layout.canvasWidth = std::max(width1, width2) + 2 * kMargin;
        layout.canvasHeight = height1 + height2 + 2 * kMargin + kGap;
        layout.second = {kMargin, kMargin + height1 + kGap, width2, height2};
    } else {
        layout.canvasWidth = width1 + width2 + 2 * kMargin + kGap;
        layout.canvasHeight = std::max(height1, height2) + 2 * kMargin;
        layout.second = {kMargin + width1 + kGap, kMargin, width2, height2};
    }
    return layout;
}

CanvasLayout scaledLayout(const CanvasLayout& layout, int width, int height) {
    CanvasLayout scaled;
    if (layout.canvasWidth < 1 || layout.canvasHeight < 1 || width < 1 || height < 1) {
        return scaled;
    }
    scaled.canvasWidth = width;
    scaled.canvasHeight = height;
    scaled.first = scaledRect(layout.first, layout, width, height);
    scaled.second = scaledRect(layout.second, layout, width, height);
    return scaled;
}

}  // namespace tandemreel
