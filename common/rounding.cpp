#include "common/rounding.h"

#include <cfenv>
#include <climits>
#include <cmath>

namespace tandemreel {

std::optional<int> roundHalfEven(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // nearbyint honours the rounding mode; the default (to nearest) breaks ties to even.
    const double rounded = std::nearbyint(value);
    if (rounded < static_cast<double>(INT_MIN) || rounded > static_cast<double>(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(rounded);
}

}  // namespace tandemreel
