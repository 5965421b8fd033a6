/*
 * Reduces a display matrix to an orientation: the rotation angle picks the quarter turn, and the
 * signs of entries tell mirrored pictures from plain ones. Other angles count as AsStored.
 */
#include "common/orientation.h"

#include <cmath>

extern "C" {
#include <libavutil/display.h>
}

namespace tandemreel {

Orientation orientationOf(const std::int32_t* m) {
    if (m == nullptr) {
        return Orientation::AsStored;
    }
    const double angle = av_display_rotation_get(m);
    if (std::isnan(angle)) {
        return Orientation::AsStored;
    }
    // The matrix turns counterclockwise; the picture is turned back clockwise, in 0..360.
    double theta = -std::round(angle);
    // An angle of 90 gives theta -90, which wraps to 270 and so to a counterclockwise turn.
    theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
    const auto near = [theta](double degrees) { return std::fabs(theta - degrees) < 1.0; };
    if (near(90)) {
        return m[3] > 0 ? Orientation::Transposed : Orientation::Clockwise;
    }
    if (near(180)) {
        // The angle comes from the matrix's first row alone, so a left-right mirror also reads as
        // 180.
        const bool leftRight = m[0] < 0;
        const bool upDown = m[4] < 0;
        if (leftRight && upDown) {
            return Orientation::HalfTurn;
        }
        return leftRight ? Orientation::MirroredLeftRight
                         : upDown ? Orientation::UpsideDown : Orientation::AsStored;
    }
    if (near(270)) {
        return m[3] < 0 ? Orientation::AntiTransposed : Orientation::Counterclockwise;
    }
    // An upside-down flip leaves the first row as it was, so its angle is 0.
    if (near(0) && m[4] < 0) {
        return Orientation::UpsideDown;
    }
    return Orientation::AsStored;
}

// True where width and height change places: 1920x1080 stands as 1080x1920.
bool swapsSides(Orientation orientation) {
    switch (orientation) {
    case Orientation::Clockwise:
    case Orientation::Counterclockwise:
    case Orientation::Transposed:
    case Orientation::AntiTransposed: return true;
    default: return false;
    }
}

}  // namespace tandemreel
