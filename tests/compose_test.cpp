/*
 * Checks how input frames reach the canvas. One test feeds uniform frames of several depths,
 * channel counts and sizes through the conversion and samples one pixel; the other lays out a
 * canvas, composes two frames and compares every canvas pixel with the layout's rectangles.
 */
#include "compose/canvas/composition.h"
#include "compose/inputs/sources.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(NormalizedFrame, BecomesEightBitColourOfTheFirstFrameSize) {
    const cv::Size size(8, 6);
    // A 16-bit value of 257 * v stands for the 8-bit v, as 255 * 257 = 65535, so 25700 must give
    // 100. With two channels the first alone becomes the grey.
    const struct {
        const char* what;
        cv::Mat frame;
        cv::Vec3b expected;
    } cases[] = {
        {"colour as is", cv::Mat(size, CV_8UC3, cv::Scalar(10, 20, 30)), {10, 20, 30}},
        {"grey", cv::Mat(size, CV_8UC1, cv::Scalar(77)), {77, 77, 77}},
        {"with alpha", cv::Mat(size, CV_8UC4, cv::Scalar(1, 2, 3, 4)), {1, 2, 3}},
        {"16-bit colour", cv::Mat(size, CV_16UC3, cv::Scalar(65535, 0, 257 * 100)), {255, 0, 100}},
        {"16-bit grey", cv::Mat(size, CV_16UC1, cv::Scalar(257 * 9)), {9, 9, 9}},
        {"two channels", cv::Mat(size, CV_8UC2, cv::Scalar(50, 90)), {50, 50, 50}},
        {"larger", cv::Mat(cv::Size(16, 12), CV_8UC3, cv::Scalar(5, 6, 7)), {5, 6, 7}},
        {"smaller grey", cv::Mat(cv::Size(3, 2), CV_8UC1, cv::Scalar(200)), {200, 200, 200}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so no case sees another's buffers; it must outlive the
        // reference below.
        ConversionImages images;
        const cv::Mat& result = normalizedFrame(c.frame, size, images);
        // Type and size come first because at<cv::Vec3b> is only meaningful on a three-channel
        // 8-bit image.
        ASSERT_EQ(result.type(), CV_8UC3);
        ASSERT_EQ(result.size(), size);
        EXPECT_EQ(result.at<cv::Vec3b>(3, 4), c.expected);
    }
}

TEST(ComposeFrame, PutsEachFrameInItsRectangleAndNothingElse) {
    for (const bool vertical : {false, true}) {
        SCOPED_TRACE(vertical ? "stacked" : "side by side");
        RunState state;
        state.vertical = vertical;
        // The sizes differ in both directions, so swapped inputs or axes show, and part of the
        // canvas stays uncovered and must be black.
        state.width1 = 6;
        state.height1 = 4;
        state.width2 = 3;
        state.height2 = 5;
        state.outputFps = 25;
        testing::internal::CaptureStdout();
        layoutCanvas(state);
        testing::internal::GetCapturedStdout();
        const cv::Mat frame1(4, 6, CV_8UC3, cv::Scalar(1, 1, 1));
        const cv::Mat frame2(5, 3, CV_8UC1, cv::Scalar(2));  // converted on the way
        composeFrame(state, frame1, frame2);
        const CanvasLayout layout = canvasLayoutOf(state);
        int ones = 0;
        int twos = 0;
        for (int y = 0; y < state.canvas.rows; ++y) {
            for (int x = 0; x < state.canvas.cols; ++x) {
                const cv::Vec3b p = state.canvas.at<cv::Vec3b>(y, x);
                const cv::Point at(x, y);
                // contains() leaves out the right and bottom edges, so this holds for exactly 6 x
                // 4 points.
                const bool inFirst = cv::Rect(layout.first.x, layout.first.y, 6, 4).contains(at);
                const bool inSecond = cv::Rect(layout.second.x, layout.second.y, 3, 5).contains(at);
                EXPECT_EQ(p, inFirst ? cv::Vec3b(1, 1, 1) : inSecond ? cv::Vec3b(2, 2, 2) : cv::Vec3b(0, 0, 0))
                    << at;
                ones += inFirst;
                twos += inSecond;
            }
        }
        // Only canvas pixels were counted, so a rectangle reaching past the edge would fall short
        // of 6 * 4 or 3 * 5.
        EXPECT_EQ(ones, 24);
        EXPECT_EQ(twos, 15);
    }
}

}  // namespace
}  // namespace tandemreel
