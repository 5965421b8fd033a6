#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Shows (and records) pass after pass until an input ends, ESC, the window closes or a stop signal.
void runFrameLoop(RunState& state, const cv::Mat& frame1, const cv::Mat& frame2);

/// The window is gone: from now on the end of the process is not a lost display's.
void forgetDisplay();

}  // namespace tandemreel
