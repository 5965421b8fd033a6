#pragma once

#include "compose/canvas/layout.h"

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
    int x = 0;  // where the picture goes when scaled, its frame around it
    int y = 0;
};

/// Auto-sized when the canvas and the frame fit the usable area; otherwise scaled down, the
/// canvas's aspect kept, to fit it with its frame, and centred in it.
WindowFit fitWindow(int canvasWidth, int canvasHeight, const PixelRect& usable,
                    const FrameExtents& frame);

}  // namespace tandemreel
