#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandemreel {

/// A plane of samples of one byte, or two (up to 16 bits, the machine's order).
struct SamplePlane {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;  // bytes a row
    int width = 0;
    int height = 0;
    int bytes = 1;
};

/// What one pass over two planes of one size gives: the sum of their squared differences and
/// their SSIM as ffmpeg's ssim filter computes it (8x8 windows on a 4x4 grid; 0 where the plane
/// holds no 4x4 block, NaN where it holds blocks but no window, as the filter's 0 / 0).
struct PlaneFigures {
    double squaredDifferences = 0;
    double ssim = 0;
};

/// The kernels: the CPU's vector lanes where it has them, or the plain loops they stand for.
enum class Kernels { Fastest, Plain };

/// Both figures of two planes of samples of `depth` bits (8 to 16).
PlaneFigures planeFigures(const SamplePlane& first, const SamplePlane& second, int depth,
                          Kernels kernels = Kernels::Fastest);

/// Both figures of each of the other planes against the first, all of its size, in one pass:
/// each of the first's rows of blocks is read from memory once for all the others.
std::vector<PlaneFigures> planeFiguresAgainst(const SamplePlane& first, const std::vector<SamplePlane>& others,
                                              int depth, Kernels kernels = Kernels::Fastest);

}  // namespace tandemreel
