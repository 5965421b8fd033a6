#pragma once

#include <vector>

namespace tandemreel {

/// A rectangle of the canvas: (x, y) from its first column and row.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// A picture's size.
struct PictureSize {
    int width = 0;
    int height = 0;
};

/// Where everything goes on the canvas: each input's place, at its own size, in a grid of
/// `columns` filled row by row (one row of them side by side, one column stacked).
struct CanvasLayout {
    int canvasWidth = 0;
    int canvasHeight = 0;
    std::vector<PixelRect> places;  // by input, the reference first
    int columns = 1;

    int rows() const { return columns < 1 ? 0 : (static_cast<int>(places.size()) + columns - 1) / columns; }
};

}  // namespace tandemreel
