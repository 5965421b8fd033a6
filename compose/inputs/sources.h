#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Input k (0 or 1), once both are open.
VideoReader& inputOf(const RunState& state, int k);

/// Opens both inputs (both are attempted first); prints the failure and returns false.
bool openSources(int argc, const char* const* argv, RunState& state);

/// Sets both source rates and the preliminary output rate.
void settleSourceRates(RunState& state);

/// Reports an input whose decoder kept failing, which ended the run before the input's end.
void reportInputsThatBrokeOff(RunState& state);

/// Takes and reports the first picture of each input, which the first pass then shows; prints
/// the failure and returns false.
bool readFirstFrames(RunState& state);

}  // namespace tandemreel
