#include "compose/inputs/frame_history.h"

#include <gtest/gtest.h>

namespace tandemreel {
namespace {

// The pairs made are kept within a thirty-second of the machine's memory, at least two seconds of
// a 1080p pair at 60 fps (120 pairs of two 3.1 MB frames) and at most 2 GB.
TEST(HistoryBudget, AThirtySecondOfTheMemoryWithinItsBounds) {
    constexpr long long kGiB = 1LL << 30;
    const struct {
        long long memory;
        long long budget;
    } cases[] = {
        {0, 768LL << 20},        {2 * kGiB, 768LL << 20}, {24 * kGiB, 768LL << 20},
        {32 * kGiB, kGiB},       {64 * kGiB, 2 * kGiB},   {256 * kGiB, 2 * kGiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory);
        EXPECT_EQ(historyBudget(c.memory), c.budget);
    }
    constexpr long long kPair1080p = 2LL * 1920 * 1080 * 3 / 2;
    EXPECT_GE(historyBudget(0), 120 * kPair1080p) << "two seconds at 60 fps";
}

// A budget set in megabytes is a whole number from 1 to a million; anything else sets none.
TEST(HistoryBudget, SetInWholeMegabytes) {
    const struct {
        const char* set;
        long long budget;
    } cases[] = {
        {"1", 1LL << 20}, {"4096", 4096LL << 20}, {"1000000", 1000000LL << 20}, {"0", 0},
        {"", 0},          {"-5", 0},              {"12MB", 0},                 {" 12", 0},
        {"1.5", 0},       {"1000001", 0},         {"99999999999999999999", 0}, {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set != nullptr ? c.set : "unset");
        EXPECT_EQ(historyBudgetSet(c.set), c.budget);
    }
}

}  // namespace
}  // namespace tandemreel
