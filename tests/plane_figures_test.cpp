// The vector kernels against the plain loops, and the squared differences against their
// definition, on planes whose sizes leave samples outside the blocks and whose samples reach the
// depth's extremes (where a sum too narrow would wrap).
#include "compose/metrics/plane_figures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tandemreel {
namespace {

enum class Samples { Random, Extremes };

struct Plane {
    std::vector<std::uint8_t> bytes;
    SamplePlane samples;
    Plane(int width, int height, int depth, Samples kind, unsigned variant) {
        const int size = depth > 8 ? 2 : 1;
        const int stride = width * size + 32;  // rows padded, as a decoder's are
        bytes.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
        std::mt19937 random(variant);
        const int maximum = (1 << depth) - 1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int value = kind == Samples::Random ? static_cast<int>(random() % static_cast<unsigned>(maximum + 1))
                                                          : ((x + y + static_cast<int>(variant)) % 2 == 0 ? maximum : 0);
                std::uint8_t* at = bytes.data() + y * stride + x * size;
                if (size == 1) {
                    *at = static_cast<std::uint8_t>(value);
                } else {
                    const auto sample = static_cast<std::uint16_t>(value);
                    std::memcpy(at, &sample, 2);
                }
            }
        }
        samples = {bytes.data(), stride, width, height, size};
    }
    int at(int x, int y) const {
        const std::uint8_t* p = samples.data + y * samples.stride + x * samples.bytes;
        if (samples.bytes == 1) {
            return *p;
        }
        std::uint16_t sample;
        std::memcpy(&sample, p, 2);
        return sample;
    }
};

double squaredDifferences(const Plane& a, const Plane& b) {
    double sum = 0;
    for (int y = 0; y < a.samples.height; ++y) {
        for (int x = 0; x < a.samples.width; ++x) {
            const double d = a.at(x, y) - b.at(x, y);
            sum += d * d;
        }
    }
    return sum;
}

TEST(PlaneFigures, VectorsAgreeWithThePlainLoops) {
    struct Case {
        int width, height, depth;
        Samples kind;
    };
    const Case cases[] = {
        {3, 3, 8, Samples::Random},          // no block: 0, as ffmpeg gives it
        {7, 8, 8, Samples::Random},          // one block across: no window
        {8, 8, 8, Samples::Random},          // one window
        {37, 21, 8, Samples::Random},        // columns and rows outside the blocks
        {131, 67, 8, Samples::Random},       // windows past the vectors' eight
        {131, 67, 8, Samples::Extremes},     // every term at its largest
        {67, 19, 10, Samples::Random},
        {130, 9, 12, Samples::Extremes},     // the deepest the 32-bit sums take
        {67, 45, 12, Samples::Random},
        {53, 29, 16, Samples::Extremes},     // deeper: 64-bit sums
        {3840, 12, 8, Samples::Random},      // a 4K row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.depth << " bits");
        const Plane a(c.width, c.height, c.depth, c.kind, 1);
        const Plane b(c.width, c.height, c.depth, c.kind, c.kind == Samples::Extremes ? 0 : 2);
        const PlaneFigures fastest = planeFigures(a.samples, b.samples, c.depth, Kernels::Fastest);
        const PlaneFigures plain = planeFigures(a.samples, b.samples, c.depth, Kernels::Plain);
        EXPECT_EQ(fastest.squaredDifferences, squaredDifferences(a, b));
        EXPECT_EQ(plain.squaredDifferences, squaredDifferences(a, b));
        if (c.width < 8 || c.height < 8) {
            // No window: the filter's 0 over its count of windows, (rows - 1) (columns - 1) of
            // blocks: 0 with no block at all, 0 / 0 with a row or a column of them.
            const double count = ((c.height >> 2) - 1.0) * ((c.width >> 2) - 1.0);
            if (count == 0) {
                EXPECT_TRUE(std::isnan(fastest.ssim) && std::isnan(plain.ssim));
            } else {
                EXPECT_EQ(fastest.ssim, 0);
                EXPECT_EQ(plain.ssim, 0);
            }
        } else {
            EXPECT_NEAR(fastest.ssim, plain.ssim, 1e-6);
        }
    }
}

TEST(PlaneFigures, APlaneAgainstItselfIsAlike) {
    for (const int depth : {8, 10, 16}) {
        SCOPED_TRACE(depth);
        const Plane a(45, 33, depth, Samples::Random, 3);
        const PlaneFigures figures = planeFigures(a.samples, a.samples, depth);
        EXPECT_EQ(figures.squaredDifferences, 0);
        EXPECT_NEAR(figures.ssim, 1.0, 1e-6);
    }
}

// Several planes against one in a pass give each what it gives against that one alone: the
// sums of one never leak into another's.
TEST(PlaneFigures, SeveralAgainstOneAreEachAsAlone) {
    for (const int depth : {8, 10, 16}) {
        SCOPED_TRACE(depth);
        const Plane first(67, 45, depth, Samples::Random, 1);
        const Plane others[3] = {Plane(67, 45, depth, Samples::Random, 2), Plane(67, 45, depth, Samples::Random, 1),
                                 Plane(67, 45, depth, Samples::Extremes, 0)};
        const std::vector<PlaneFigures> together =
            planeFiguresAgainst(first.samples, {others[0].samples, others[1].samples, others[2].samples}, depth);
        ASSERT_EQ(together.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            const PlaneFigures alone = planeFigures(first.samples, others[k].samples, depth);
            EXPECT_EQ(together[k].squaredDifferences, alone.squaredDifferences) << k;
            EXPECT_EQ(together[k].ssim, alone.ssim) << k;
        }
        EXPECT_EQ(together[1].squaredDifferences, 0) << "the same samples";
    }
}

}  // namespace
}  // namespace tandemreel
