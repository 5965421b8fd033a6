#pragma once

#include "compose/run_state.h"

namespace tandemreel {

/// Quiets the libraries and makes the console keep the order of its lines.
void prepareProcess();

/// Runs the phases in their fixed order; returns when the run ends, normally or early.
void processStreams(int argc, const char* const* argv, RunState& state);

/// Releases both inputs, destroys the window, then finishes the recording.
void teardown(RunState& state);

/// 128 + the stop signal, else 1 after a failure, else 0.
int exitStatus(const RunState& state);

}  // namespace tandemreel
