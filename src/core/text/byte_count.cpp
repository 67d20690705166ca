/*
 * Formats a byte count as a short decimal size, with powers of 1000 and at most two decimals. It
 * works in integers throughout and takes the first unit whose rounded value stays below 1000.
 */
#include "core/text/byte_count.hpp"

#include <array>

namespace orvane::text {

namespace {

struct Unit {
    const char* name;
    std::uint64_t size;
    int decimals;
};

constexpr std::array<Unit, 6> kUnits{{
    {"KB", 1000ull, 0},
    {"MB", 1000ull * 1000, 1},
    {"GB", 1000ull * 1000 * 1000, 2},
    {"TB", 1000ull * 1000 * 1000 * 1000, 2},
    {"PB", 1000ull * 1000 * 1000 * 1000 * 1000, 2},
    {"EB", 1000ull * 1000 * 1000 * 1000 * 1000 * 1000, 2},
}};

std::uint64_t powerOfTen(int exponent) {
    std::uint64_t value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

}  // namespace

// Rounding works on the magnitude, so halves move away from zero: 1500 gives "2 KB" and -1500
// gives "-2 KB".
std::string fileByteCount(std::int64_t bytes) {
    const bool negative = bytes < 0;
    // Magnitude without overflow for INT64_MIN.
    const std::uint64_t magnitude =
        negative ? static_cast<std::uint64_t>(-(bytes + 1)) + 1 : static_cast<std::uint64_t>(bytes);
    std::string sign = negative ? "-" : "";
    if (magnitude < 1000) return sign + std::to_string(magnitude) + " 字节";

    for (std::size_t u = 0; u < kUnits.size(); ++u) {
        const Unit& unit = kUnits[u];
        const std::uint64_t scale = powerOfTen(unit.decimals);
        const std::uint64_t step = unit.size / scale;  // one unit of the last shown digit
        // Half up, without overflow: quotient plus one when the remainder reaches half a step.
        std::uint64_t scaled = magnitude / step + (magnitude % step >= step - step / 2 ? 1 : 0);
        // Tested after rounding, so "1000 KB" never appears: 999500 rounds to 1000 KB, moves on to
        // MB, becomes 10 tenths and ends as "1 MB".
        if (scaled >= 1000 * scale && u + 1 < kUnits.size()) continue;
        std::uint64_t whole = scaled / scale;
        std::uint64_t fraction = scaled % scale;
        int digits = unit.decimals;
        while (digits > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        std::string text = sign + std::to_string(whole);
        if (digits > 0) {
            std::string decimals = std::to_string(fraction);
            // Puts back the zeros the integer lost: 1050000000 is 105 hundredths of a GB, fraction
            // 5 with two digits, hence "1.05 GB".
            text += "." + std::string(static_cast<std::size_t>(digits) - decimals.size(), '0') + decimals;
        }
        return text + " " + unit.name;
    }
    return sign + std::to_string(magnitude) + " 字节";  // not reached: EB holds every 64-bit value
}

}  // namespace orvane::text
