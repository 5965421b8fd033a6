/*
 * Runs a table of rotations and flips through FFmpeg's own matrix functions and checks what the
 * code under test reads back: orientationOf must name the turn, and swapsSides must tell whether
 * that turn exchanges width and height. Angles that are no quarter turn, such as 45, must fall
 * back to AsStored.
 */
#include "common/orientation.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/display.h>
}

namespace tandemreel {
namespace {

// The turns ffmpeg applies for a stream's display matrix, as its own tools write the matrices:
// a rotation, then a flip.
TEST(OrientationOf, TurnsAsFfmpegDoes) {
    const struct {
        const char* what;
        double rotation;  // clockwise, as av_display_rotation_set takes it
        bool hflip;
        bool vflip;
        Orientation turn;
        bool swaps;
    } cases[] = {
        {"none", 0, false, false, Orientation::AsStored, false},
        {"a phone held upright", 90, false, false, Orientation::Clockwise, true},
        {"held the other way", -90, false, false, Orientation::Counterclockwise, true},
        {"upside down", 180, false, false, Orientation::HalfTurn, false},
        {"mirrored", 0, true, false, Orientation::MirroredLeftRight, false},
        {"flipped", 0, false, true, Orientation::UpsideDown, false},
        {"a quarter turn mirrored", 90, true, false, Orientation::Transposed, true},
        {"the other quarter mirrored", -90, true, false, Orientation::AntiTransposed, true},
        {"not a quarter turn", 45, false, false, Orientation::AsStored, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t matrix[9];
        // The rotation writes the whole matrix and the flip edits it in place, so the order cannot
        // be exchanged.
        av_display_rotation_set(matrix, c.rotation);
        av_display_matrix_flip(matrix, c.hflip ? 1 : 0, c.vflip ? 1 : 0);
        EXPECT_EQ(orientationOf(matrix), c.turn);
        EXPECT_EQ(swapsSides(c.turn), c.swaps);
    }
    // No matrix at all reads the same as one without rotation or flip.
    EXPECT_EQ(orientationOf(nullptr), Orientation::AsStored);
}

}  // namespace
}  // namespace tandemreel
