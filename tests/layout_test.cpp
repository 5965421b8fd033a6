/*
 * Checks the pixel arithmetic that places input pictures on one canvas and then fits that
 * placement to another size. The tables give picture sizes to computeLayout and compare the canvas
 * and the rectangles it returns with numbers worked out by hand. The scaling cases pass such a
 * layout on to scaledLayout with a target width and height. Nothing is drawn or decoded and no
 * state is shared, so the cases may run in any order.
 */
#include "compose/layout/layout.h"
#include "compose/layout/window_fit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace tandemreel {
namespace {

CanvasLayout twoAlong(int w1, int h1, int w2, int h2, bool vertical) {
    return computeLayout({{w1, h1}, {w2, h2}}, vertical ? Arrangement::Column : Arrangement::Row);
}

// Four separate EXPECTs, so a wrong rectangle reports each side that is off; the caller's
// SCOPED_TRACE says which case it was.
void expectRect(const PixelRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

// The margin and the gap are both 4 pixels. For 640x480 beside 320x240 the width is 4 + 640 + 4 +
// 320 + 4 = 972, the height 480 + 8 = 488, and the second picture starts at x = 4 + 640 + 4 = 648.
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
        const CanvasLayout layout = twoAlong(c.w1, c.h1, c.w2, c.h2, c.vertical);
        EXPECT_EQ(layout.canvasWidth, c.canvasW);
        EXPECT_EQ(layout.canvasHeight, c.canvasH);
        // Fatal, because the next lines index both places.
        ASSERT_EQ(layout.places.size(), 2u);
        expectRect(layout.places[0], 4, 4, c.w1, c.h1);
        expectRect(layout.places[1], c.x2, c.y2, c.w2, c.h2);
        // Both rectangles lie inside the canvas with the margin kept.
        EXPECT_LE(layout.places[1].x + layout.places[1].width + 4, layout.canvasWidth);
        EXPECT_LE(layout.places[1].y + layout.places[1].height + 4, layout.canvasHeight);
    }
}

// More inputs: in a row, in a column, or in a grid as near square as the count allows, filled
// row by row; each column as wide as its widest input, each row as high as its highest, the
// margins and gaps between every place.
TEST(ComputeLayout, MoreInputsInARowAColumnOrAGrid) {
    const PictureSize small{320, 240};
    const PictureSize large{640, 480};
    // A grid's columns are the square root of the count, rounded up: five inputs give 3 columns
    // and 2 rows, so the height is 4 + 240 + 4 + 240 + 4 = 492.
    const struct {
        const char* what;
        std::vector<PictureSize> sizes;
        Arrangement arrangement;
        int columns;
        int canvasW, canvasH;
        std::vector<PixelRect> places;
    } cases[] = {
        {"three in a row", {small, small, small}, Arrangement::Row, 3, 976, 248,
         {{4, 4, 320, 240}, {328, 4, 320, 240}, {652, 4, 320, 240}}},
        {"three in a column", {small, large, small}, Arrangement::Column, 1, 648, 976,
         {{4, 4, 320, 240}, {4, 248, 640, 480}, {4, 732, 320, 240}}},
        {"two in a grid: side by side", {small, small}, Arrangement::Grid, 2, 652, 248,
         {{4, 4, 320, 240}, {328, 4, 320, 240}}},
        {"three in a grid: two rows, the last half full", {small, small, small}, Arrangement::Grid, 2, 652, 492,
         {{4, 4, 320, 240}, {328, 4, 320, 240}, {4, 248, 320, 240}}},
        {"four in a grid of sizes that differ", {large, small, small, large}, Arrangement::Grid, 2, 1292, 972,
         {{4, 4, 640, 480}, {648, 4, 320, 240}, {4, 488, 320, 240}, {648, 488, 640, 480}}},
        {"five in a grid: three columns", {small, small, small, small, small}, Arrangement::Grid, 3, 976, 492,
         {{4, 4, 320, 240}, {328, 4, 320, 240}, {652, 4, 320, 240}, {4, 248, 320, 240}, {328, 248, 320, 240}}},
        {"nine in a grid: three by three", std::vector<PictureSize>(9, PictureSize{16, 8}), Arrangement::Grid, 3, 64,
         40, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasLayout layout = computeLayout(c.sizes, c.arrangement);
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.canvasWidth, c.canvasW);
        EXPECT_EQ(layout.canvasHeight, c.canvasH);
        ASSERT_EQ(layout.places.size(), c.sizes.size());
        // Runs over the expected places, not the inputs: the nine-input case lists none, so only
        // its canvas, columns and count are compared.
        for (std::size_t k = 0; k < c.places.size(); ++k) {
            SCOPED_TRACE(k);
            expectRect(layout.places[k], c.places[k].x, c.places[k].y, c.places[k].width, c.places[k].height);
        }
        EXPECT_EQ(layout.rows() * layout.columns >= static_cast<int>(c.sizes.size()), true);
    }
}

// The expected rectangles come from rounding the scaled edges, not the sizes. With 2168 rows
// fitted to 721, the top edge 4 becomes 1.33, so 1, and the bottom edge 2164 becomes 719.67, so
// 720: the height is 719, though 2160 rows alone would scale to 718.3.
TEST(ScaledLayout, Table) {
    const struct {
        const char* what;
        CanvasLayout layout;
        int width, height;
        PixelRect first, second;
    } cases[] = {
        {"two 1080p fitted to 1920x1080", twoAlong(1920, 1080, 1920, 1080, false), 1920, 542,
         {2, 2, 957, 538}, {961, 2, 957, 538}},
        {"two 2160p fitted to 2560x1440", twoAlong(3840, 2160, 3840, 2160, false), 2560, 721,
         {1, 1, 1278, 719}, {1281, 1, 1278, 719}},
        {"half size", twoAlong(320, 240, 320, 240, false), 326, 124, {2, 2, 160, 120},
         {164, 2, 160, 120}},
        {"stacked, half size", twoAlong(1280, 720, 1280, 720, true), 644, 726,
         {2, 2, 640, 360}, {2, 364, 640, 360}},
        {"inputs of two sizes", twoAlong(640, 480, 320, 240, false), 100, 50, {0, 0, 66, 50},
         {67, 0, 33, 25}},
        {"the same size", twoAlong(320, 240, 320, 240, false), 652, 248, {4, 4, 320, 240},
         {328, 4, 320, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CanvasLayout scaled = scaledLayout(c.layout, c.width, c.height);
        EXPECT_EQ(scaled.canvasWidth, c.width);
        EXPECT_EQ(scaled.canvasHeight, c.height);
        ASSERT_EQ(scaled.places.size(), 2u);
        expectRect(scaled.places[0], c.first.x, c.first.y, c.first.width, c.first.height);
        expectRect(scaled.places[1], c.second.x, c.second.y, c.second.width, c.second.height);
    }
}

// A zero width, a zero height or a layout without places must give the empty layout, which callers
// can tell by its canvas width of 0.
TEST(ScaledLayout, NothingToScaleToIsEmpty) {
    const CanvasLayout layout = twoAlong(320, 240, 320, 240, false);
    for (const auto& size : {std::pair{0, 100}, std::pair{100, 0}}) {
        const CanvasLayout scaled = scaledLayout(layout, size.first, size.second);
        EXPECT_EQ(scaled.canvasWidth, 0);
        EXPECT_TRUE(scaled.places.empty());
    }
    EXPECT_EQ(scaledLayout(CanvasLayout{}, 100, 100).canvasWidth, 0);
}

}  // namespace
}  // namespace tandemreel
