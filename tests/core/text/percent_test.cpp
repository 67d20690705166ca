/*
 * Checks that wholePercent turns a fraction into a whole percentage, or into nothing when the
 * fraction is not finite.
 */
#include "core/text/percent.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::text {
namespace {

TEST(WholePercent, CutsTowardZeroAfterClamping) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // 0.999 is 99.9 percent and is cut to 99. 1.5 clamps to 100, but infinity gives no value, so
    // clamping must not hide it.
    const std::vector<std::pair<double, std::optional<int>>> cases{
        {0.0, 0},
        {0.45, 45},
        {0.75 * 0.6, 44},  // 0.44999...: never rounded up
        {0.999, 99},
        {1.0, 100},
        {-0.1, 0},
        {1.5, 100},
        {-inf, std::nullopt},
        {inf, std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const auto& [fraction, expected] : cases) EXPECT_EQ(wholePercent(fraction), expected) << fraction;
}

}  // namespace
}  // namespace orvane::text
