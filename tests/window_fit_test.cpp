/*
 * Checks the geometry that places a canvas in a screen's usable area: kept at its own size where
 * it fits together with its window frame, otherwise shrunk in proportion. One table pairs inputs
 * with exact results, and one loop runs its rows through fitWindow.
 */
#include "compose/layout/window_fit.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(FitWindow, Table) {
    const FrameExtents none;
    // Adds 1+1 pixels across and 22+4 down, so 1278x694 just fits 1280x720, while 1280x700 would
    // need 1282 across and is scaled.
    const FrameExtents openbox{1, 1, 22, 4};
    const struct {
        const char* what;
        int canvasWidth, canvasHeight;
        PixelRect usable;
        FrameExtents frame;
        // Fractions are dropped: 3852x1088 in 1920x1080 gives 1088*1920/3852 = 542 rows, then y =
        // (1080-542)/2 = 269.
        WindowFit fit;
    } cases[] = {
        {"fits, centred", 652, 248, {0, 0, 1280, 720}, none, {false, 652, 248, 314, 236}},
        {"fits exactly", 1280, 720, {0, 0, 1280, 720}, none, {false, 1280, 720, 0, 0}},
        {"fits below a panel, its frame too", 652, 248, {0, 30, 1280, 690}, openbox,
         {false, 652, 248, 313, 249}},
        {"fits with its frame only at the edge", 1278, 694, {0, 0, 1280, 720}, openbox,
         {false, 1278, 694, 1, 11}},
        {"the frame makes it not fit", 1280, 700, {0, 0, 1280, 720}, openbox, {true, 1228, 672, 25, 22}},
        {"two 1080p side by side", 3852, 1088, {0, 0, 1920, 1080}, none, {true, 1920, 542, 0, 269}},
        {"below a panel", 3852, 1088, {0, 0, 1920, 1050}, openbox, {true, 1917, 541, 1, 252}},
        {"two 720p stacked", 1288, 1460, {0, 0, 1366, 768}, none, {true, 677, 768, 344, 0}},
        {"a work area that does not start at 0", 1292, 488, {100, 30, 1180, 690}, none,
         {true, 1180, 445, 100, 152}},
        {"a second monitor", 3852, 1088, {1920, 0, 2560, 1440}, none, {true, 2560, 723, 1920, 358}},
        {"no room at all", 640, 480, {0, 0, 0, 0}, none, {}},
        {"a thin canvas keeps a pixel", 20000, 9, {0, 0, 1280, 720}, none, {true, 1280, 1, 0, 359}},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since the checks below are shared by all rows.
        SCOPED_TRACE(c.what);
        const WindowFit fit = fitWindow(c.canvasWidth, c.canvasHeight, c.usable, c.frame);
        EXPECT_EQ(fit.scaled, c.fit.scaled);
        EXPECT_EQ(fit.width, c.fit.width);
        EXPECT_EQ(fit.height, c.fit.height);
        EXPECT_EQ(fit.x, c.fit.x);
        EXPECT_EQ(fit.y, c.fit.y);
    }
}

}  // namespace
}  // namespace tandemreel

