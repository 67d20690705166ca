/*
 * Refuses non-finite input before clamping, since a NaN passes through std::clamp and has no int
 * value.
 */
#include "core/text/percent.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::text {

std::optional<int> wholePercent(double fraction) {
    if (!std::isfinite(fraction)) return std::nullopt;
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<int>(std::trunc(clamped * 100.0));
}

}  // namespace orvane::text
