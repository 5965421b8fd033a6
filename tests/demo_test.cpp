// The demo's two clips are one scene and its degraded copy: alike at a glance, visibly
// different where one looks closely.
#include "clip_maker.h"
#include "harness.h"
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace tandemreel::testing {
namespace {

TEST(DemoClips, AreOneSceneAndItsDegradedCopy) {
    TempDir dir;
    const cv::Size size(512, 384);
    ASSERT_TRUE(makeScene(dir.file("scene.avi"), size, 30, 3, 95));
    ASSERT_TRUE(makeScene(dir.file("poor.avi"), size, 30, 3, 6));
    const Recording made = readRecording(dir.file("scene.avi"));
    const Recording poor = readRecording(dir.file("poor.avi"));
    ASSERT_EQ(made.frames.size(), 3u);
    ASSERT_EQ(poor.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LT(cv::PSNR(made.frames[k], poor.frames[k]), 28.0);
        cv::Mat small1;
        cv::Mat small2;
        cv::resize(made.frames[k], small1, size / 8, 0, 0, cv::INTER_AREA);
        cv::resize(poor.frames[k], small2, size / 8, 0, 0, cv::INTER_AREA);
        EXPECT_GT(cv::PSNR(small1, small2), 25.0);  // an unrelated picture: 10 to 15 dB
    }
    // Frames differ from each other: the scene moves.
    EXPECT_LT(cv::PSNR(made.frames[0], made.frames[2]), 35.0);
}

}  // namespace
}  // namespace tandemreel::testing
