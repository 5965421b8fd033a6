#pragma once

#include "compose/metrics/plane_figures.h"

#include <array>
#include <vector>

namespace tandemreel {

/// ffmpeg's vif filter's four scales of one compared luma plane against the reference's.
using VifScales = std::array<float, 4>;

/// The four scales of each of the other planes against the first (the filter's reference), all
/// of its size, samples of `depth` bits, computed as the filter computes them in single
/// precision, sum for sum: what depends on the first alone is filtered once for all.
std::vector<VifScales> vifAgainst(const SamplePlane& first, const std::vector<SamplePlane>& others, int depth);

}  // namespace tandemreel
