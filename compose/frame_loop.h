#pragma once

#include "compose/run_state.h"

namespace tandemreel {

/// Shows (and records) pass after pass, from the pictures the inputs have taken, until an input
/// ends, ESC, the window closes or a stop signal.
void runFrameLoop(RunState& state);

/// Lets go of what the run holds, in the one order: the readers' threads stop first, so that
/// nothing decodes on while the file is finished; then the window goes, unless its display is
/// gone; the file is finished last. From then on the end of the process is not a lost display's.
void endRun(RunState& state, bool displayGone = false);

}  // namespace tandemreel
