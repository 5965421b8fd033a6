/*
 * Pins down two helpers of the display loop by tables: the wait left after a frame's work, and
 * which key codes count as Escape. The wait is the frame period in whole milliseconds less the
 * time spent, rounded with halves to even and held to at least 1.
 */
#include "compose/display/pacing.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

TEST(FrameDelayMs, Table) {
    const struct {
        double elapsedMs;
        int fps;
        int delay;
    } cases[] = {
        {15.4, 25, 25},  // 40 - 15.4 = 24.6
        {12.5, 30, 20},  // 33 - 12.5 = 20.5, halves to even
        {13.5, 30, 20},  // 19.5 to even
        {50, 25, 1},     {40, 25, 1},   {39.4, 25, 1}, {38.4, 25, 2},
        {0, 25, 40},     {0, 30, 33},   {0, 100, 10},  {0, 1, 1000},
        {9.6, 100, 1},   {1e9, 30, 1},  {-5, 25, 45},
    };
    // Nanosecond ticks, as the library uses on Linux, and a coarse counter.
    for (const double ticksPerSecond : {1e9, 1e6}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.elapsedMs << " ms at " << c.fps << " fps, "
                                            << ticksPerSecond << " ticks/s");
            // A large start tick shows that the difference counts; 15.4 ms becomes 15400 ticks at
            // 1e6 per second.
            const auto start = static_cast<std::int64_t>(1e12);
            const auto end = start + static_cast<std::int64_t>(c.elapsedMs * ticksPerSecond / 1000.0);
            EXPECT_EQ(frameDelayMs(start, end, c.fps, ticksPerSecond), c.delay);
        }
    }
}

// The low byte decides: 0x10001B and 0x11B both end in 0x1B, which is 27.
TEST(IsEscapeKey, Table) {
    const struct {
        int key;
        bool escape;
    } cases[] = {
        {27, true}, {0x10001B, true}, {0x1B | (1 << 24), true}, {-1, false},
        {0, false}, {'q', false},     {0x11B, true},            {28, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(isEscapeKey(c.key), c.escape);
    }
}

}  // namespace
}  // namespace tandemreel
