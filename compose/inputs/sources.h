#pragma once

#include "common/run_state.h"

namespace tandemreel {

/// Opens both inputs (both are attempted first); prints the failure and returns false.
bool openSources(int argc, const char* const* argv, RunState& state);

/// Sets both source rates and the preliminary output rate.
void settleSourceRates(RunState& state);

/// Lets a stream decode each input the capture opened, where it gives the same frames faster:
/// the capture is released then. Keeps each capture's frame count.
void takeOverStreams(int argc, const char* const* argv, RunState& state);

/// Reads the input's next frame into frame, from its stream when one took over; false at its
/// end or on a library error.
bool readFrame(cv::VideoCapture& capture, StreamReader& stream, cv::Mat& frame);

/// Reads and reports the first frame of each input; prints the failure and returns false.
bool readFirstFrames(RunState& state, cv::Mat& frame1, cv::Mat& frame2);

/// The frame as 8-bit BGR of the given size, converted in the images given when it is not.
const cv::Mat& normalizedFrame(const cv::Mat& frame, cv::Size size, ConversionImages& images);

}  // namespace tandemreel
