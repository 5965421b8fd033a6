#pragma once

#include "compose/window_fit.h"

namespace tandemreel {

/// The part of the screen the window opens on that windows may take (the primary monitor less
/// the desktop's panels) and the frame the window manager adds; false where the program cannot
/// tell (a display other than X).
bool usableScreenArea(PixelRect& area, FrameExtents& frame);

}  // namespace tandemreel
