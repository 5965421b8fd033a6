#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <sys/types.h>

namespace tandemreel {

/// Identity of a file on disk, to tell whether two paths name the same file.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};

/// Images an input's odd frames are converted in, kept so that no pass makes new ones.
struct ConversionImages {
    cv::Mat eightBit;
    cv::Mat channel;
    cv::Mat colour;
    cv::Mat sized;
};

/// The run's one record: every handle it owns is released by the teardown.
struct RunState {
    cv::VideoCapture capture1;
    cv::VideoCapture capture2;
    FileIdentity input1;
    FileIdentity input2;

    cv::VideoWriter writer;
    int outputFd = -1;  // the output file when the writer streams into a descriptor
    bool windowOpen = false;

    bool vertical = false;
    int sourceFps1 = 0;
    int sourceFps2 = 0;
    int outputFps = 0;
    int width1 = 0;
    int height1 = 0;
    int width2 = 0;
    int height2 = 0;
    int canvasWidth = 0;
    int canvasHeight = 0;
    cv::Mat canvas;
    ConversionImages conversion1;
    ConversionImages conversion2;

    bool failed = false;  // the run reported a failure: it exits with status 1
};

}  // namespace tandemreel
