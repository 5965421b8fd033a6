#pragma once

#include <optional>

namespace tandemreel {

/// Nearest int, halves to the even neighbour; empty for NaN or values outside int.
std::optional<int> roundHalfEven(double value);

}  // namespace tandemreel
