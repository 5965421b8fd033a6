/*
 * Places pictures of differing sizes on one canvas, in cells filled row by row. computeLayout
 * takes its column count from columnsFor, measures each column's width and each row's height,
 * turns those into running offsets, and then gives each input the offsets of its cell with its own
 * size.
 */
#include "compose/layout/layout.h"

#include <algorithm>
#include <cmath>

namespace tandemreel {

namespace {

constexpr int kMargin = 4;
constexpr int kGap = 4;

}  // namespace

int columnsFor(int count, Arrangement arrangement) {
    // At least one column even for no inputs, because computeLayout divides by the result.
    if (count < 1) {
        return 1;
    }
    switch (arrangement) {
    case Arrangement::Row: return count;
    case Arrangement::Column: return 1;
    case Arrangement::Grid: break;
    }
    int columns = 1;
    while (columns * columns < count) {
        ++columns;
    }
    return columns;
}

CanvasLayout computeLayout(const std::vector<PictureSize>& sizes, Arrangement arrangement) {
    CanvasLayout layout;
    const int count = static_cast<int>(sizes.size());
    layout.columns = columnsFor(count, arrangement);
    // Rounded up so that a partly filled last row counts: 5 inputs in 3 columns give (5 + 2) / 3 =
    // 2 rows.
    const int rows = (count + layout.columns - 1) / layout.columns;
    std::vector<int> widths(static_cast<std::size_t>(layout.columns), 0);
    std::vector<int> heights(static_cast<std::size_t>(std::max(rows, 0)), 0);
    for (int k = 0; k < count; ++k) {
        int& width = widths[static_cast<std::size_t>(k % layout.columns)];
        int& height = heights[static_cast<std::size_t>(k / layout.columns)];
        width = std::max(width, sizes[static_cast<std::size_t>(k)].width);
        height = std::max(height, sizes[static_cast<std::size_t>(k)].height);
    }
    std::vector<int> xs(widths.size());
    std::vector<int> ys(heights.size());
    int x = kMargin;
    for (std::size_t c = 0; c < widths.size(); ++c) {
        xs[c] = x;
        x += widths[c] + kGap;
    }
    int y = kMargin;
    for (std::size_t r = 0; r < heights.size(); ++r) {
        ys[r] = y;
        y += heights[r] + kGap;
    }
    // The loops leave a gap after the last cell, which the margin replaces.
    layout.canvasWidth = x - kGap + kMargin;
    layout.canvasHeight = y - kGap + kMargin;
    for (int k = 0; k < count; ++k) {
        const PictureSize& size = sizes[static_cast<std::size_t>(k)];
        layout.places.push_back({xs[static_cast<std::size_t>(k % layout.columns)],
                                 ys[static_cast<std::size_t>(k / layout.columns)], size.width, size.height});
    }
    return layout;
}

}  // namespace tandemreel
