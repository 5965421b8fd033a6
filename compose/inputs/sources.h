#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Opens both inputs (both are attempted first); prints the failure and returns false.
bool openSources(int argc, const char* const* argv, RunState& state);

/// Sets both source rates, the preliminary output rate and each input's frame count.
void settleSourceRates(RunState& state);

/// Reads the input's next picture into frame (in place when frame has a size already); false
/// at its end.
bool readFrame(VideoReader& input, cv::Mat& frame);

/// Takes the input's next picture without converting it yet; false at its end.
bool takePicture(VideoReader& input);

/// Converts the picture taken into its place (scaled to it when its size differs).
void placePicture(VideoReader& input, cv::Mat place);

/// The picture's decoded 4:2:0 planes where they stand as they are; false otherwise.
bool decodedPlanes(const VideoReader& input, cv::Mat (&planes)[3]);

/// Reads and reports the first frame of each input; prints the failure and returns false.
bool readFirstFrames(RunState& state, cv::Mat& frame1, cv::Mat& frame2);

}  // namespace tandemreel
