#include "compose/display/window_fit.h"

#include <algorithm>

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

}  // namespace tandemreel
