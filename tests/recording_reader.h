#pragma once

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace tandemreel::testing {

/// What a recorded file holds, read back through the library.
struct Recording {
    bool opened = false;
    double fps = 0;
    std::string fourcc;
    double headerFrames = 0;  // the frame count the container states
    cv::Size size;
    std::vector<cv::Mat> frames;
};

Recording readRecording(const std::string& path);

/// The input frame index shown at the middle of a rectangle's top half, or -1.
int indexAt(const cv::Mat& frame, const cv::Rect& rect, int tag);

/// True when frame k of the recording shows frame k of both inputs at their rectangles.
::testing::AssertionResult holdsPairs(const Recording& recording, const cv::Rect& first,
                                      const cv::Rect& second, int firstIndex = 0);

}  // namespace tandemreel::testing
