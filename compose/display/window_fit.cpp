#include "compose/display/window_fit.h"

#include <algorithm>
#include <cmath>

namespace tandemreel {

WindowFit fitWindow(int canvasWidth, int canvasHeight, const PixelRect& usable,
                    const FrameExtents& frame) {
    if ((canvasWidth <= usable.width - frame.left - frame.right &&
         canvasHeight <= usable.height - frame.top - frame.bottom) ||
        canvasWidth < 1 || canvasHeight < 1) {
        return {};
    }
    // The toolkit places either the picture or its frame at the position asked for, depending
    // on whether the window manager has framed the window yet: leave room for both.
    const int roomWidth = usable.width - 2 * frame.left - frame.right;
    const int roomHeight = usable.height - 2 * frame.top - frame.bottom;
    if (roomWidth < 1 || roomHeight < 1) {
        return {};
    }
    WindowFit fit;
    fit.scaled = true;
    // The side that bounds the scale fills its room; the other follows the aspect, rounded down.
    if (static_cast<long long>(roomWidth) * canvasHeight <= static_cast<long long>(roomHeight) * canvasWidth) {
        fit.width = roomWidth;
        fit.height = static_cast<int>(static_cast<long long>(canvasHeight) * roomWidth / canvasWidth);
    } else {
        fit.height = roomHeight;
        fit.width = static_cast<int>(static_cast<long long>(canvasWidth) * roomHeight / canvasHeight);
    }
    fit.width = std::max(fit.width, 1);
    fit.height = std::max(fit.height, 1);
    fit.x = usable.x + frame.left + (roomWidth - fit.width) / 2;
    fit.y = usable.y + frame.top + (roomHeight - fit.height) / 2;
    return fit;
}

double zoomAfterWheel(double zoom, int delta) {
    // The toolkit's own steps, in its order, so that the two agree to the last bit.
    double factor = delta / 240.0;
    factor /= 5;
    factor += 1;
    if (zoom == 1 && factor < 1) {
        return zoom;
    }
    if (zoom * factor < 1) {
        factor = 1 / zoom;
    }
    if (zoom > 100 && factor > 1) {
        return zoom;
    }
    return zoom * factor;
}

PictureSize pictureSizeFor(int canvasWidth, int canvasHeight, int viewWidth, int viewHeight,
                           double zoom) {
    const PictureSize canvas{canvasWidth, canvasHeight};
    // Zooming in and out again can leave the zoom a rounding above 1: that is still the fit.
    const bool fitted = zoom < 1 + 1e-9;
    if (!fitted || viewWidth < 1 || viewHeight < 1 || canvasWidth < 1 || canvasHeight < 1 ||
        (viewWidth >= canvasWidth && viewHeight >= canvasHeight)) {
        return canvas;
    }
    // A view within a hundredth of the canvas's aspect is one the toolkit keeps as it is: a
    // picture of its size is shown unscaled.
    const double ratioX = static_cast<double>(viewWidth) / canvasWidth;
    const double ratioY = static_cast<double>(viewHeight) / canvasHeight;
    if (std::abs(ratioX - ratioY) * 100 <= ratioX) {
        return {viewWidth, viewHeight};
    }
    // Else the side that bounds the scale fills the view; the other follows the aspect, rounded.
    const long long w = canvasWidth;
    const long long h = canvasHeight;
    PictureSize size;
    if (viewWidth * h <= viewHeight * w) {
        size.width = viewWidth;
        size.height = static_cast<int>((2 * h * viewWidth + w) / (2 * w));
    } else {
        size.height = viewHeight;
        size.width = static_cast<int>((2 * w * viewHeight + h) / (2 * h));
    }
    size.width = std::max(1, std::min(size.width, viewWidth));
    size.height = std::max(1, std::min(size.height, viewHeight));
    return size;
}

}  // namespace tandemreel
