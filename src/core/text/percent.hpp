#pragma once
// The whole-number percentage shown for a progress fraction: the share times
// 100, cut toward zero, so 0.999 reads 99 and only a finished step reads 100.
// A fraction outside 0...1 is clamped first; NaN and infinities give no
// percentage at all, so a bad report never prints a nonsense number.

#include <optional>

namespace orvane::text {

std::optional<int> wholePercent(double fraction);

}  // namespace orvane::text
