#pragma once

#include "compose/run_state.h"

#include <mutex>

namespace tandemreel {

/// Held while the window's thread records a pass, and while the file is finished, by whichever
/// thread finishes it.
std::mutex& recordingLock();

/// Finishes the run's file, once; false where it was finished already.
bool finishRecordingOnce(RunState& state);

/// From the window's making to the run's end, the loss of the display, or a display that holds
/// the window's thread past a stop signal, finishes the run's file: the window toolkit ends the
/// process with exit() when its display goes away (the X server ends, the connection drops),
/// and a display that stopped answering holds the window's thread inside the toolkit.
void guardTheFileFromTheDisplay(RunState& state);

/// The first pass is shown: from now on a stop signal that the window's thread does not act on
/// within a second is acted on by the watchdog. The window's making may take its time on a
/// loaded machine, and the pass under way is recorded first.
void armStopWatchdog();

/// The run is ending on its own: the display's loss is no longer the run's end.
void stopGuardingTheFile();

/// The file is finished: the watchdog goes.
void endStopWatchdog();

}  // namespace tandemreel
