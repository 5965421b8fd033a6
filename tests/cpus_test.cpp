#include "common/cpus.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(DecoderThreads, ShareTheCpusAndStopWhereFramesNeedNoMore) {
    const struct {
        int cpus, width, height, threads;
    } cases[] = {
        {15, 640, 360, 2},   {15, 1280, 720, 5}, {15, 3840, 2160, 5},
        {8, 3840, 2160, 4},  {4, 3840, 2160, 2}, {3, 1920, 1080, 2},
        {2, 1920, 1080, 1},  {1, 640, 360, 1},   {64, 7680, 4320, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs, " << c.width << "x" << c.height);
        EXPECT_EQ(decoderThreadsFor(c.cpus, c.width, c.height), c.threads);
    }
}

TEST(EncoderThreads, TakeTwoFifthsOfTheCpusAndStopWhereTheDecodersCannotFeedMore) {
    const struct {
        int cpus, threads;
    } cases[] = {{1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 3}, {15, 6}, {16, 6}, {25, 10}, {64, 10}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs");
        EXPECT_EQ(encoderThreadsFor(c.cpus), c.threads);
    }
}

}  // namespace
}  // namespace tandemreel
