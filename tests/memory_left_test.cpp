#include "common/process_limits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tandemreel {
namespace {

constexpr long long kMegabyte = 1LL << 20;

TEST(MemoryLeft, TheToolkitPaintsOnlyWithRoomForItsCopiesAndItself) {
    struct Case {
        long long left;
        long long picture;
        bool paints;
    };
    const Case cases[] = {
        {-1, 1000 * kMegabyte, true},           // no limit
        {0, 0, false},                          // nothing left, even for the toolkit itself
        {64 * kMegabyte, 0, true},              // the toolkit's own room, no picture
        {100 * kMegabyte, 12 * kMegabyte, true},
        {100 * kMegabyte, 13 * kMegabyte, false},  // three copies of a picture past what is left
        {300 * kMegabyte, 66 * kMegabyte, true},   // a 4K pair's canvas
        {200 * kMegabyte, 66 * kMegabyte, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roomToPaint(c.left, c.picture), c.paints) << c.left << " left, " << c.picture;
    }
}

// What is left follows the address space the limit counts: set a little past what the process
// takes, a little is left; lifted, none is counted.
TEST(MemoryLeft, FollowsTheAddressSpaceLimit) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &before), 0);
    rlimit data{};
    ASSERT_EQ(getrlimit(RLIMIT_DATA, &data), 0);
    if (before.rlim_cur != RLIM_INFINITY || data.rlim_cur != RLIM_INFINITY) {
        GTEST_SKIP() << "the tests run under a memory limit of their own";
    }
    EXPECT_EQ(memoryLeft(), -1);
    const MemoryTaken taken = memoryTaken();
    ASSERT_GT(taken.addressSpace, 0);
    ASSERT_GT(taken.data, 0);
    rlimit limited = before;
    limited.rlim_cur = static_cast<rlim_t>(taken.addressSpace + 100 * kMegabyte);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
    const long long left = memoryLeft();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &before), 0);
    EXPECT_GT(left, 90 * kMegabyte);
    EXPECT_LE(left, 100 * kMegabyte);
}

}  // namespace
}  // namespace tandemreel
