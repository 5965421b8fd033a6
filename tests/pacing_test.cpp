#include "compose/display/pacing.h"
#include "compose/player/pass_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace tandemreel {
namespace {

using namespace std::chrono_literals;

// Pass n is due n periods after the first, to the nanosecond, however late each pass was made
// within its period; one made past the next's time starts the count anew from itself.
TEST(PassClock, EachPassIsDueItsPeriodsAfterTheStart) {
    const struct {
        const char* what;
        int fps;
        std::vector<std::chrono::nanoseconds> madeAt;  // from the first pass
        std::chrono::nanoseconds next;                 // when the pass after is due
    } cases[] = {
        {"on time at 60 fps", 60, {0ns, 16666666ns, 33333333ns}, 50ms},
        {"600 passes at 60 fps take 10 s to the nanosecond", 60, {}, 10s},
        {"a late pass: the next keeps its time", 30, {0ns, 40ms}, 66666666ns},
        {"a pass made past the next's time: from itself", 30, {0ns, 70ms}, 70ms + 33333333ns},
        {"at 25 fps", 25, {0ns, 40ms, 80ms}, 120ms},
        {"at 1 fps", 1, {0ns}, 1s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PassClock::Clock::time_point start{100s};
        PassClock clock(c.fps);
        EXPECT_TRUE(clock.due(start)) << "the first pass comes at once";
        std::vector<std::chrono::nanoseconds> madeAt = c.madeAt;
        if (madeAt.empty()) {
            for (long n = 0; n < 600; ++n) {
                madeAt.push_back(std::chrono::nanoseconds(n * 1000000000LL / c.fps));
            }
        }
        for (const auto at : madeAt) {
            clock.passMade(start + at);
        }
        EXPECT_EQ(clock.deadline() - start, c.next);
        EXPECT_FALSE(clock.due(clock.deadline() - 1ns));
        EXPECT_TRUE(clock.due(clock.deadline()));
    }
}

// Going on after a hold, the next pass is due at once and counts from itself.
TEST(PassClock, ARestartIsDueAtOnceAndCountsFromItsPass) {
    const PassClock::Clock::time_point start{100s};
    PassClock clock(50);
    clock.passMade(start);
    clock.passMade(start + 20ms);
    clock.restart();
    EXPECT_TRUE(clock.due(start + 21ms));
    clock.passMade(start + 5s);
    EXPECT_EQ(clock.deadline(), start + 5s + 20ms);
    EXPECT_TRUE(PassClock(0).due(start)) << "unpaced, every pass is due";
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
