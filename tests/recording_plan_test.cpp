#include "compose/recording/recording_plan.h"
#include "compose/recording/container.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemreel {
namespace {

// Every container FFmpeg can mux Motion-JPEG into by the path's extension; no other, and none
// whose muxer would open files of its own.
TEST(ContainerTakesMotionJpeg, Table) {
    const struct {
        const char* path;
        bool takes;
    } cases[] = {
        {"out.avi", true},    {"OUT.AVI", true},     {"dir.x/out.mkv", true}, {"a.mov", true},
        {"a.MP4", true},      {"a.nut", true},       {"a.mjpeg", true},       {".avi", true},
        {"a.webm", false},    {"a.wtv", false},      {"a.jpg", false},      {"a.png", false},        {"a.txt", false},
        {"noextension", false}, {"dir.avi/noext", false}, {"a.avi.tmp", false}, {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(containerTakesMotionJpeg(c.path), c.takes);
    }
}

TEST(ExtensionOf, Table) {
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"out.avi", ".avi"}, {"dir/OUT.Mkv", ".Mkv"}, {"dir.x/noext", ""}, {"a.b.mov", ".mov"},
        {"noext", ""},       {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(extensionOf(c.path), c.extension);
    }
}

// JPEG's limit on a side, and FFmpeg's on any picture's size.
TEST(EncoderTakes, Table) {
    const struct {
        int width;
        int height;
        bool takes;
    } cases[] = {
        {1, 1, true},          {0, 10, false},         {10, -1, false},         {65500, 1, true},
        {65501, 1, false},     {1, 65501, false},      {16384, 16000, true},    {23180, 11592, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(encoderTakes(c.width, c.height), c.takes);
    }
}

// The space the writer may still need: what a frame may take, how many frames it holds within
// the cap, and the headroom kept ahead of the file from those.
TEST(RecordingSpace, FramesHeldAndHeadroomStayWithinTheCap) {
    EXPECT_EQ(frameBytesEstimate(1920, 1080, 0), 1920 * 1080 * 3 / 2 / 4 + 1024)
        << "before the first packet: a quarter of the raw frame";
    EXPECT_EQ(frameBytesEstimate(1920, 1080, 100000), 201024) << "twice the largest packet";

    const struct {
        long long frame;
        int most;
        int held;
    } held[] = {
        {1 << 20, 14, 14},  // as many as the threads keep busy
        {8 << 20, 14, 4},   // fewer where they would pass the cap
        {64 << 20, 14, 1},  // at least one
        {1 << 20, 0, 1},
    };
    for (const auto& c : held) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(framesHeldWithin(c.frame, c.most), c.held);
    }

    const long long index = 64LL << 10;  // the headers, and 64 bytes a frame of index
    EXPECT_EQ(recordingHeadroom(1000000, 10, 256 << 10, 100), 10000000 + (256 << 10) + index + 6400);
    EXPECT_EQ(recordingHeadroom(10000000, 10, 0, 0), kSpaceAheadCap + index) << "the frames' share is capped";
}

}  // namespace
}  // namespace tandemreel
