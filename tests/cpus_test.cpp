#include "common/cpus.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(DecoderThreads, ShareTheCpusUpToFive) {
    const struct {
        int cpus, threads;
    } cases[] = {{15, 5}, {8, 4}, {4, 2}, {3, 2}, {2, 1}, {1, 1}, {64, 5}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs");
        EXPECT_EQ(decoderThreadsFor(c.cpus), c.threads);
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
