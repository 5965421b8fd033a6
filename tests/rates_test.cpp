#include "common/rounding.h"
#include "compose/tracks/rates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tandemreel {
namespace {

TEST(RoundHalfEven, Table) {
    const struct {
        double value;
        // Empty when the rounded value does not fit an int: 2147483647.6 would become 2147483648,
        // one too many.
        std::optional<int> rounded;
    } cases[] = {
        {29.97, 30}, {12.5, 12}, {13.5, 14}, {-0.5, 0}, {-1.5, -2}, {0.49999, 0}, {2.5000001, 3},
        {2147483647.0, 2147483647}, {2147483647.6, std::nullopt}, {-2147483648.0, -2147483647 - 1},
        {1e300, std::nullopt}, {std::nan(""), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundHalfEven(c.value), c.rounded);
    }
}

// 200.5 ties to the even 200 and is kept, while 200.6 becomes 201 and falls back to 25.
TEST(ValidSourceFps, Table) {
    const struct {
        double property;
        int fps;
    } cases[] = {
        {30, 30},    {25, 25},     {29.97, 30}, {12.5, 12}, {13.5, 14}, {23.976, 24},
        {0.5, 25},   {1.5, 2},     {0, 25},     {-30, 25},  {std::nan(""), 25},
        {200, 200},  {200.4, 200}, {200.5, 200}, {200.6, 25}, {240, 25}, {1e12, 25},
        {std::numeric_limits<double>::infinity(), 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        EXPECT_EQ(validSourceFps(c.property), c.fps);
    }
}

// The larger rate is taken before the check, so 101 and 30 give 25, not 30.
TEST(OutputFps, PreliminaryThenRangeCheck) {
    const struct {
        int fps1;
        int fps2;
        int output;
    } cases[] = {
        {30, 25, 30}, {25, 15, 25}, {15, 30, 30}, {200, 30, 25}, {25, 30, 30},
        {100, 30, 100}, {101, 30, 25}, {1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.fps1) + "," + std::to_string(c.fps2));
        EXPECT_EQ(checkedOutputFps(preliminaryOutputFps(c.fps1, c.fps2)), c.output);
    }
}

TEST(OutputFps, RangeCheckKeepsAcceptedValues) {
    for (int fps = 1; fps <= 100; ++fps) {
        EXPECT_EQ(checkedOutputFps(fps), fps);
    }
    EXPECT_EQ(checkedOutputFps(0), 25);
    EXPECT_EQ(checkedOutputFps(-3), 25);
}

}  // namespace
}  // namespace tandemreel
