#include "compose/canvas/layout.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

void expectRect(const PixelRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
}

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

}  // namespace
}  // namespace tandemreel
