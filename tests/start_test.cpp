// The start of a run: banner, usage, the inputs and their reports, and the failures.
#include "clip_maker.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tandemreel::testing {
namespace {

TEST(Start, NoArguments) {
    const RunResult r = runProgram({});
    EXPECT_EQ(r.out, bannerAndUsage());
    EXPECT_EQ(r.err, "Could not open video file 1.\n");
    EXPECT_EQ(r.status, 1);
}

}  // namespace
}  // namespace tandemreel::testing
