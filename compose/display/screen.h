#pragma once

#include "compose/layout/window_fit.h"

namespace tandemreel {

/// The part of the X screen the window opens on that windows may take (the primary monitor less
/// the desktop's panels) and the frame the window manager adds; false without an X display.
bool usableScreenArea(PixelRect& area, FrameExtents& frame);

}  // namespace tandemreel
