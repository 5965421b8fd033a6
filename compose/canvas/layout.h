#pragma once

namespace tandemreel {

/// A rectangle of the canvas: (x, y) from its first column and row.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

/// Where everything goes on the canvas.
struct CanvasLayout {
    int canvasWidth = 0;
    int canvasHeight = 0;
    PixelRect first;
    PixelRect second;
};

/// Side by side (or stacked) with a 4-pixel margin all round and a 4-pixel gap.
CanvasLayout computeLayout(int width1, int height1, int width2, int height2, bool vertical);

/// The layout of the canvas scaled to width x height: each rectangle's edges land on the pixel
/// nearest to where the scale puts them.
CanvasLayout scaledLayout(const CanvasLayout& layout, int width, int height);

}  // namespace tandemreel
