/*
 * Checks fileByteCount against a table of sizes and their expected text, up to both ends of the
 * int64 range.
 */
#include "core/text/byte_count.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::text {
namespace {

TEST(ByteCount, DecimalUnitsRoundedHalfUp) {
    // KB shows no decimals, MB up to one, GB and above up to two, without trailing zeros. Rounding
    // can carry into the next unit: 999'950'000 is 999.95 MB, which rounds to 1000 and so reads 1
    // GB.
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0 字节"},
        {1, "1 字节"},
        {999, "999 字节"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {1500, "2 KB"},
        {999'499, "999 KB"},
        {999'500, "1 MB"},  // never "1000 KB"
        {1'500'000, "1.5 MB"},
        {1'049'999, "1 MB"},
        {1'050'000, "1.1 MB"},
        {12'345'678, "12.3 MB"},
        {999'950'000, "1 GB"},
        {1'230'000'000, "1.23 GB"},
        {1'205'000'000, "1.21 GB"},
        {1'000'000'000'000, "1 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.22 EB"},
        {-1500, "-2 KB"},
        {std::numeric_limits<std::int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& [bytes, expected] : cases) EXPECT_EQ(fileByteCount(bytes), expected) << bytes;
}

}  // namespace
}  // namespace orvane::text
