/*
 * Checks where two pictures go on a shared canvas, first at full size and then scaled to a
 * requested size. The scaled cases take their source from computeLayout, so a mistake there can
 * fail both tables. Positions and sizes are whole pixels and are compared exactly, so a change in
 * how edges are rounded shows up here.
 */
#include "compose/canvas/layout.h"
#include "compose/display/window_fit.h"

#include <gtest/gtest.h>

#include <utility>

namespace tandemreel {
namespace {

// The checks are non-fatal, so one wrong field does not hide the others. The caller's SCOPED_TRACE
// tells which row failed.
void expectRect(const PixelRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

// Four pixels surround and separate the pictures. Side by side, 640x480 and 320x240 need 4 + 640 +
// 4 + 320 + 4 = 972 across and 4 + 480 + 4 = 488 down, and the second starts at x = 4 + 640 + 4 =
// 648.
TEST(ComputeLayout, Table) {
    const struct {
        int w1, h1, w2, h2;
        bool vertical;
        int canvasW, canvasH;
        int x2, y2;
    } cases[] = {
        {640, 480, 320, 240, false, 972, 488, 648, 4},
        {640, 480, 320, 240, true, 648, 732, 4, 488},
        {320, 240, 320, 240, false, 652, 248, 328, 4},
        {320, 240, 320, 240, true, 328, 492, 4, 248},
        // The taller (or wider) second input sets the canvas.
        {320, 240, 640, 480, false, 972, 488, 328, 4},
        {320, 240, 640, 480, true, 648, 732, 4, 248},
        {1, 1, 1, 1, false, 14, 9, 9, 4},
        {4000, 16, 4000, 16, true, 4008, 44, 4, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w1 << "x" << c.h1 << " + " << c.w2 << "x" << c.h2
                                        << (c.vertical ? " stacked" : " side by side"));
        const CanvasLayout layout = computeLayout(c.w1, c.h1, c.w2, c.h2, c.vertical);
        EXPECT_EQ(layout.canvasWidth, c.canvasW);
        EXPECT_EQ(layout.canvasHeight, c.canvasH);
        expectRect(layout.first, 4, 4, c.w1, c.h1);
        expectRect(layout.second, c.x2, c.y2, c.w2, c.h2);
        // Both rectangles lie inside the canvas with the margin kept.
        EXPECT_LE(layout.second.x + layout.second.width + 4, layout.canvasWidth);
        EXPECT_LE(layout.second.y + layout.second.height + 4, layout.canvasHeight);
    }
}

// The expected sizes come from rounding both edges and subtracting, not from rounding a scaled
// size. For the 2160p pair, 2168 rows become 721: the top edge 4 goes to 1.33, so 1, the bottom
// edge 2164 to 719.67, so 720, and the height is 719. Scaling 2160 by itself would give 718.
TEST(ScaledLayout, Table) {
    const struct {
        const char* what;
        CanvasLayout layout;
        int width, height;
        PixelRect first, second;
    } cases[] = {
        {"two 1080p fitted to 1920x1080", computeLayout(1920, 1080, 1920, 1080, false), 1920, 542,
         {2, 2, 957, 538}, {961, 2, 957, 538}},
        {"two 2160p fitted to 2560x1440", computeLayout(3840, 2160, 3840, 2160, false), 2560, 721,
         {1, 1, 1278, 719}, {1281, 1, 1278, 719}},
        {"half size", computeLayout(320, 240, 320, 240, false), 326, 124, {2, 2, 160, 120},
         {164, 2, 160, 120}},
        {"stacked, half size", computeLayout(1280, 720, 1280, 720, true), 644, 726,
         {2, 2, 640, 360}, {2, 364, 640, 360}},
        {"inputs of two sizes", computeLayout(640, 480, 320, 240, false), 100, 50, {0, 0, 66, 50},
         {67, 0, 33, 25}},
        {"the same size", computeLayout(320, 240, 320, 240, false), 652, 248, {4, 4, 320, 240},
         {328, 4, 320, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasLayout scaled = scaledLayout(c.layout, c.width, c.height);
        EXPECT_EQ(scaled.canvasWidth, c.width);
        EXPECT_EQ(scaled.canvasHeight, c.height);
        expectRect(scaled.first, c.first.x, c.first.y, c.first.width, c.first.height);
        expectRect(scaled.second, c.second.x, c.second.y, c.second.width, c.second.height);
    }
}

TEST(ScaledLayout, NothingToScaleToIsEmpty) {
    const CanvasLayout layout = computeLayout(320, 240, 320, 240, false);
    for (const auto& size : {std::pair{0, 100}, std::pair{100, 0}}) {
        const CanvasLayout scaled = scaledLayout(layout, size.first, size.second);
        EXPECT_EQ(scaled.canvasWidth, 0);
        expectRect(scaled.first, 0, 0, 0, 0);
    }
    // A default layout has nothing to scale either, so its width must stay 0 and not become the
    // 100 asked for.
    EXPECT_EQ(scaledLayout(CanvasLayout{}, 100, 100).canvasWidth, 0);
}

}  // namespace
}  // namespace tandemreel
