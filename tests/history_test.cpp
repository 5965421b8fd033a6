#include "common/process_limits.h"
#include "compose/tracks/frame_history.h"

#include <gtest/gtest.h>

#include <fstream>

extern "C" {
#include <libavutil/frame.h>
}
#include <sys/resource.h>
#include <unistd.h>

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


// The budget is held to half of what the process may still take, so that the decoders, the
// pictures and the recording keep room; where that is not known, it is as wanted.
TEST(HistoryBudget, HeldToHalfOfWhatTheProcessMayStillTake) {
    constexpr long long kMiB = 1LL << 20;
    const struct {
        long long wanted;
        long long left;
        long long budget;
    } cases[] = {
        {768 * kMiB, 0, 768 * kMiB},           // not known
        {768 * kMiB, 24000 * kMiB, 768 * kMiB},  // plenty
        {768 * kMiB, 900 * kMiB, 450 * kMiB},    // a 1 GB control group, a little used
        {1000000 * kMiB, 24000 * kMiB, 12000 * kMiB},  // a terabyte set on a 24 GB machine
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        EXPECT_EQ(budgetWithin(c.wanted, c.left), c.budget);
    }
}

// An address-space limit counts: what is left under it is what the process may take.
TEST(HistoryBudget, TheAddressSpaceLimitCounts) {
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    if (before.rlim_max != RLIM_INFINITY) {
        GTEST_SKIP() << "the limit could not be raised back";
    }
    const long long mapped = [] {
        std::ifstream in("/proc/self/statm");
        long long pages = 0;
        in >> pages;
        return pages * sysconf(_SC_PAGE_SIZE);
    }();
    constexpr long long kRoom = 2LL << 30;
    struct rlimit limited = before;
    limited.rlim_cur = static_cast<rlim_t>(mapped + kRoom);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const long long left = memoryLeftToProcess();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_GT(left, 0);
    EXPECT_LE(left, kRoom);
}


// A decoded picture of that many bytes of luma.
struct Picture {
    explicit Picture(int rows) : frame(av_frame_alloc()) {
        frame->format = AV_PIX_FMT_GRAY8;
        frame->width = 64;
        frame->height = rows;
        av_frame_get_buffer(frame, 0);
        frame->best_effort_timestamp = 0;
    }
    ~Picture() { av_frame_free(&frame); }
    AVFrame* frame;
};

// The budget keeps pairs: both inputs' newest frames alike, whatever the sizes of their frames,
// never the pair shown or one after it.
TEST(History, TheBudgetKeepsTheNewestPairsOfBothInputs) {
    const Picture small(64);
    const Picture large(256);  // the second input's frames take four times the bytes
    const long long pair = bytesOf(*small.frame) + bytesOf(*large.frame);
    FrameHistory history(2, 10 * pair);
    for (long number = 0; number < 100; ++number) {
        small.frame->best_effort_timestamp = number;
        large.frame->best_effort_timestamp = number;
        ASSERT_TRUE(history.keep(0, number, {small.frame, Orientation::AsStored}, -1));
        ASSERT_TRUE(history.keep(1, number, {large.frame, Orientation::AsStored}, -1));
        history.trim({number, number});
        EXPECT_LE(history.bytes(), 10 * pair);
    }
    for (long number = 90; number < 100; ++number) {
        EXPECT_NE(history.at(0, number), nullptr) << number;
        EXPECT_NE(history.at(1, number), nullptr) << number;
    }
    EXPECT_EQ(history.at(0, 89), nullptr);
    EXPECT_EQ(history.at(1, 89), nullptr);
    // Held at an older pair, the frames after it stay whatever the budget.
    history.trim({95, 95});
    EXPECT_NE(history.at(0, 95), nullptr);
    EXPECT_NE(history.at(1, 99), nullptr);
}

}  // namespace
}  // namespace tandemreel
