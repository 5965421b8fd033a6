// The decoding streams give the frames the video library's capture gives, or decline the input.
#include "clip_maker.h"
#include "compose/inputs/stream_reader.h"
#include "harness.h"

#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include <fstream>

namespace tandemreel::testing {
namespace {

TEST(StreamReader, ReadsTheFramesTheCaptureReads) {
    // H.264 codes pictures in blocks of 16x16. 64x48 is 4 by 3 whole blocks, while 100x60 is coded
    // as 112x64 and cropped, so its rows in memory are longer than the picture is wide.
    const struct {
        const char* what;
        cv::Size size;
    } cases[] = {
        {"rows in whole words", {64, 48}},
        {"rows the decoder pads", {100, 60}},
    };
    constexpr int kFrames = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string clip = dir.file("clip.mp4");
        ASSERT_TRUE(makeClip(clip, {c.size.width, c.size.height, 25, kFrames, 3, false}));
        // The FFmpeg backend is named so that OpenCV cannot pick another one as the reference.
        cv::VideoCapture capture(clip, cv::CAP_FFMPEG);
        StreamReader stream;
        ASSERT_TRUE(stream.open(clip.c_str(), c.size, 2));
        cv::Mat expected;
        cv::Mat frame;
        int frames = 0;
        // The capture sets the pace. If it failed to open, the loop would not run at all, and the
        // count after it catches that.
        for (; capture.read(expected); ++frames) {
            ASSERT_TRUE(stream.read(frame)) << "frame " << frames;
            ASSERT_EQ(frame.size(), c.size);
            ASSERT_EQ(frame.type(), CV_8UC3);
            // The same frame, converted by other code: rounding apart.
            EXPECT_LE(cv::norm(frame, expected, cv::NORM_INF), 3) << "frame " << frames;
        }
        EXPECT_EQ(frames, kFrames);
        EXPECT_FALSE(stream.read(frame));
    }
}

TEST(StreamReader, LeavesOtherInputsToTheCapture) {
    TempDir dir;
    const std::string jpeg = dir.file("jpeg.avi");
    const std::string h264 = dir.file("h264.mp4");
    const std::string text = dir.file("text.mp4");
    ASSERT_TRUE(makeClip(jpeg, {64, 48, 25, 3, 0, false}));
    ASSERT_TRUE(makeClip(h264, {64, 48, 25, 3, 0, false}));
    std::ofstream(text) << "not a video\n";
    // Each case must be refused by open() itself, not by a later read. The second asks for 32x24
    // from a clip of 64x48: a size that differs is declined, not scaled.
    const struct {
        const char* what;
        std::string path;
        cv::Size size;
    } cases[] = {
        {"Motion-JPEG's full range", jpeg, {64, 48}},
        {"a size other than the capture's", h264, {32, 24}},
        {"not a video", text, {64, 48}},
        {"no such file", dir.file("missing.mp4"), {64, 48}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamReader stream;
        EXPECT_FALSE(stream.open(c.path.c_str(), c.size, 2));
        EXPECT_FALSE(stream.isOpened());
        cv::Mat frame;
        // Reading after a refused open() must report no frame, so a caller can fall back to the
        // capture.
        EXPECT_FALSE(stream.read(frame));
    }
}

}  // namespace
}  // namespace tandemreel::testing
