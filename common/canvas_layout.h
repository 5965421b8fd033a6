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

}  // namespace tandemreel
