/*
 * Checks, as tables of inputs and expected results, how CPU count and picture size turn into
 * decoder and encoder thread counts, and when threads count as scarce. Each test walks its table
 * under SCOPED_TRACE, so a failing row names its inputs and the rows after it still run.
 */
#include "common/cpus.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemreel {
namespace {

// The rows fit half the CPUs rounded up, at least 1: 3 CPUs give 2, and 0 gives 1. The row one
// pixel above 1440p marks where the ceiling drops from 8 to 6.
TEST(DecoderThreads, ShareTheCpusUpToEightAndSixAbove1440p) {
    constexpr long long k1080p = 1920 * 1080;
    constexpr long long k1440p = 2560 * 1440;
    constexpr long long k2160p = 3840 * 2160;
    const struct {
        int cpus;
        long long pixels;
        int threads;
    } cases[] = {{15, k1080p, 8}, {15, k1440p, 8}, {15, k1440p + 1, 6}, {15, k2160p, 6}, {8, k1080p, 4},
                 {4, k1080p, 2},  {3, k2160p, 2},  {2, k1080p, 1},     {1, k2160p, 1},  {64, k1080p, 8},
                 {64, k2160p, 6}, {0, k1080p, 1},  {15, 0, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs, " << c.pixels << " pixels");
        EXPECT_EQ(decoderThreadsFor(c.cpus, c.pixels), c.threads);
    }
}

TEST(EncoderThreads, TakeTwoFifthsOfTheCpusAndStopWhereTheDecodersCannotFeedMore) {
    const struct {
        int cpus, threads;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}, {4, 2}, {8, 3}, {15, 6}, {16, 6}, {25, 10}, {64, 10}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cpus << " CPUs");
        EXPECT_EQ(encoderThreadsFor(c.cpus), c.threads);
    }
}

// The library's thread pool stays off where threads are scarce: a process limit root is not held
// to, or a control group's room.
TEST(ThreadsScarce, Table) {
    // A limit or room of -1 stands for none. Root lifts the process limit but not the group's
    // room.
    const struct {
        long processLimit;
        bool root;
        long groupRoom;
        bool scarce;
    } cases[] = {
        {-1, false, -1, false},   {30, false, -1, true},     {30, true, -1, false},
        {4095, false, -1, true},  {4096, false, -1, false},  {-1, false, 100, true},
        {-1, true, 100, true},    {-1, false, 100000, false}, {100000, false, 50, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processLimit) + (c.root ? " root " : " ") + std::to_string(c.groupRoom));
        EXPECT_EQ(threadsScarce(c.processLimit, c.root, c.groupRoom), c.scarce);
    }
}

}  // namespace
}  // namespace tandemreel
