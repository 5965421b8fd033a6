#include "compose/layout/window_fit.h"

#include <algorithm>
#include <cmath>

namespace tandemreel {

namespace {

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

// The largest size of the canvas's aspect within the room: the side that bounds the scale fills
// its room, the other follows the aspect, rounded down or to the nearest pixel.
PictureSize fitInside(int width, int height, int roomWidth, int roomHeight, bool nearest) {
    const auto follow = [nearest](long long side, long long from, long long to) {
        return static_cast<int>(nearest ? (2 * side * to + from) / (2 * from) : side * to / from);
    };
    PictureSize size;
    if (static_cast<long long>(roomWidth) * height <= static_cast<long long>(roomHeight) * width) {
        size = {roomWidth, follow(height, width, roomWidth)};
    } else {
        size = {follow(width, height, roomHeight), roomHeight};
    }
    return {std::max(size.width, 1), std::max(size.height, 1)};
}

}  // namespace

WindowFit fitWindow(int canvasWidth, int canvasHeight, const PixelRect& usable,
                    const FrameExtents& frame) {
    if (canvasWidth < 1 || canvasHeight < 1) {
        return {};
    }
    // The toolkit places either the picture or its frame at the position asked for, depending
    // on whether the window manager has framed the window yet: leave room for both.
    const int roomWidth = usable.width - 2 * frame.left - frame.right;
    const int roomHeight = usable.height - 2 * frame.top - frame.bottom;
    const auto centred = [&](WindowFit fit) {
        fit.x = std::max(usable.x, usable.x + frame.left + (roomWidth - fit.width) / 2);
        fit.y = std::max(usable.y, usable.y + frame.top + (roomHeight - fit.height) / 2);
        return fit;
    };
    if (canvasWidth <= usable.width - frame.left - frame.right &&
        canvasHeight <= usable.height - frame.top - frame.bottom) {
        return centred({false, canvasWidth, canvasHeight, 0, 0});
    }
    if (roomWidth < 1 || roomHeight < 1) {
        return {};
    }
    const PictureSize size = fitInside(canvasWidth, canvasHeight, roomWidth, roomHeight, false);
    return centred({true, size.width, size.height, 0, 0});
}

CanvasLayout scaledLayout(const CanvasLayout& layout, int width, int height) {
    CanvasLayout scaled;
    if (layout.canvasWidth < 1 || layout.canvasHeight < 1 || width < 1 || height < 1) {
        return scaled;
    }
    scaled.canvasWidth = width;
    scaled.canvasHeight = height;
    scaled.columns = layout.columns;
    for (const PixelRect& place : layout.places) {
        scaled.places.push_back(scaledRect(place, layout, width, height));
    }
    return scaled;
}

PixelRect fittedCanvas(const CanvasLayout& layout, int width, int height) {
    if (layout.canvasWidth < 1 || layout.canvasHeight < 1 || width < 1 || height < 1) {
        return {};
    }
    const PictureSize size = fitInside(layout.canvasWidth, layout.canvasHeight, width, height, true);
    return {(width - size.width) / 2, (height - size.height) / 2, size.width, size.height};
}

CanvasLayout fittedLayout(const CanvasLayout& layout, int width, int height) {
    const PixelRect at = fittedCanvas(layout, width, height);
    CanvasLayout fitted = scaledLayout(layout, at.width, at.height);
    if (fitted.canvasWidth < 1) {
        return fitted;
    }
    fitted.canvasWidth = width;
    fitted.canvasHeight = height;
    for (PixelRect& place : fitted.places) {
        place.x += at.x;
        place.y += at.y;
    }
    return fitted;
}

}  // namespace tandemreel
