#pragma once

#include "common/canvas_layout.h"

namespace tandemreel {

/// What the window manager adds around a window, in pixels.
struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

/// How the window opens.
struct WindowFit {
    bool scaled = false;  // false: auto-sized, the canvas pixel for pixel
    int width = 0;        // the picture's size when scaled
    int height = 0;
    int x = 0;  // where the picture goes, its frame around it
    int y = 0;
};

/// Auto-sized when the canvas and the frame fit the usable area; otherwise scaled down, the
/// canvas's aspect kept, to fit it with its frame. Either way centred in the area.
WindowFit fitWindow(int canvasWidth, int canvasHeight, const PixelRect& usable,
                    const FrameExtents& frame);

/// The layout of the canvas scaled to width x height: each rectangle's edges land on the pixel
/// nearest to where the scale puts them.
CanvasLayout scaledLayout(const CanvasLayout& layout, int width, int height);

/// Where the canvas lies in a picture of width x height: as large as it holds with the canvas's
/// aspect, in its middle.
PixelRect fittedCanvas(const CanvasLayout& layout, int width, int height);

/// The layout of the canvas fitted into a picture of width x height (canvasWidth and
/// canvasHeight are the picture's): scaled to fittedCanvas and placed there.
CanvasLayout fittedLayout(const CanvasLayout& layout, int width, int height);

}  // namespace tandemreel
