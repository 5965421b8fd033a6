#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Opens both inputs (both are attempted first); prints the failure and returns false.
bool openSources(int argc, const char* const* argv, RunState& state);

/// Sets both source rates and the preliminary output rate.
void settleSourceRates(RunState& state);

/// Reports an input whose decoder kept failing, which ended the run before the input's end.
void reportInputsThatBrokeOff(RunState& state);

/// Reads and reports the first frame of each input; prints the failure and returns false.
bool readFirstFrames(RunState& state, cv::Mat& frame1, cv::Mat& frame2);

}  // namespace tandemreel
