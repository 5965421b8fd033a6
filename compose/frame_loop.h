#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Shows (and records) pass after pass, from the pictures the inputs have taken, until an input
/// ends, ESC, the window closes or a stop signal.
void runFrameLoop(RunState& state);

/// The window is gone: from now on the end of the process is not a lost display's.
void forgetDisplay();

}  // namespace tandemreel
