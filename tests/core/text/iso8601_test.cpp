/*
 * Tests the conversion between Timestamp and the 20-character UTC text in both directions.
 * Formatting is checked against literal text, and the parsing test formats what it parsed, so it
 * rests on that result. Accepted input ends in Z or a signed hh:mm offset, and each text in the
 * rejection table must give an empty optional. A seeded random round trip and a comparison with
 * the system clock complete the set.
 */
#include "core/text/iso8601.hpp"

#include <gtest/gtest.h>

#include <random>

namespace orvane::text {
namespace {

using namespace std::chrono;

// Builds a time from calendar parts without checking them, so the caller must pass a real date.
// year{y} makes the slashes calendar operators instead of integer division.
Timestamp at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    return sys_days{year{y} / m / d} + hours{hh} + minutes{mm} + seconds{ss};
}

TEST(ISO8601, FormatsUtcWithFourDigitYear) {
    // One second before the epoch is a negative count and must fall on the previous day, not be
    // cut toward zero.
    const struct {
        Timestamp time;
        const char* text;
    } cases[] = {
        {Timestamp{}, "1970-01-01T00:00:00Z"},
        {at(2025, 3, 1, 8, 0, 0), "2025-03-01T08:00:00Z"},
        {at(2024, 2, 29, 23, 59, 59), "2024-02-29T23:59:59Z"},
        {Timestamp{} - seconds{1}, "1969-12-31T23:59:59Z"},
        {at(1, 1, 1, 0, 0, 0), "0001-01-01T00:00:00Z"},
        {at(9999, 12, 31, 23, 59, 59), "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatISO8601(c.time), c.text);
}

TEST(ISO8601, ParsesZuluAndOffsetsToUtc) {
    // UTC is the local time minus the offset: 00:30 at +01:00 gives 23:30 the day before, and
    // 23:00 at -02:00 gives 01:00 the day after.
    const struct {
        const char* text;
        const char* utc;
    } cases[] = {
        {"2025-03-01T08:00:00Z", "2025-03-01T08:00:00Z"},
        {"2025-03-01T16:00:00+08:00", "2025-03-01T08:00:00Z"},
        {"2025-03-01T00:30:00+01:00", "2025-02-28T23:30:00Z"},
        {"2024-12-31T23:00:00-02:00", "2025-01-01T01:00:00Z"},
        {"2025-03-01T08:00:00-00:00", "2025-03-01T08:00:00Z"},
        {"2025-03-01T08:00:00+05:45", "2025-03-01T02:15:00Z"},
        {"2024-02-29T12:00:00Z", "2024-02-29T12:00:00Z"},
        {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00Z"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
        {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        const auto parsed = parseISO8601(c.text);
        // Ends the test on failure, since the next line dereferences the optional.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(formatISO8601(*parsed), c.utc) << c.text;
    }
}

TEST(ISO8601, RejectsEverythingElse) {
    const char* cases[] = {
        "",
        "2025-03-01",                      // no time part
        "2025-03-01T08:00Z",
        "2025-03-01T08:00:00",             // no zone
        "2025-03-01T08:00:00.000Z",        // fractional seconds
        "2025-03-01T08:00:00.5+01:00",
        "2025-03-01 08:00:00Z",
        "2025-03-01t08:00:00Z",
        "2025-03-01T08:00:00z",
        "2025-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z",
        "1900-02-29T00:00:00Z",
        "2025-13-01T00:00:00Z",
        "2025-00-10T00:00:00Z",
        "2025-01-00T00:00:00Z",
        "2025-04-31T00:00:00Z",
        "2025-03-01T24:00:00Z",
        "2025-03-01T08:60:00Z",
        "2025-03-01T08:00:60Z",            // no leap seconds
        "2025-03-01T08:00:00Zjunk",
        "2025-03-01T08:00:00Z ",
        " 2025-03-01T08:00:00Z",
        "2025-03-01T08:00:00+08:00Z",
        "2025-03-01T08:00:00+24:00",
        "2025-03-01T08:00:00+08:60",
        "2025-03-01T08:00:00+0800",
        "2025-03-01T08:00:00+08",
        "2025-03-01T08:00:00+8:00",
        "+2025-03-01T08:00:00Z",
        "25-03-01T08:00:00Z",
        "2025-3-1T8:00:00Z",
        "2025/03/01T08:00:00Z",
        "2025-03-01T08:-1:00Z",
        "\uFF12\uFF10\uFF12\uFF15-03-01T08:00:00Z",  // full-width digits
        "0000-01-01T00:30:00+01:00",      // would be year -1 in UTC
        "9999-12-31T23:30:00-01:00",      // would be year 10000 in UTC
    };
    for (const char* text : cases) EXPECT_FALSE(parseISO8601(text).has_value()) << text;
}

TEST(ISO8601, RoundTripsAcrossTheWritableRange) {
    // The fixed seed gives the same engine sequence in each run, so a failure can be reproduced.
    std::mt19937_64 random(42);
    const auto first = at(0, 1, 1, 0, 0, 0).time_since_epoch().count();
    const auto last = at(9999, 12, 31, 23, 59, 59).time_since_epoch().count();
    std::uniform_int_distribution<std::int64_t> pick(first, last);
    for (int i = 0; i < 2000; ++i) {
        const Timestamp time{seconds{pick(random)}};
        const std::string text = formatISO8601(time);
        ASSERT_EQ(text.size(), 20u) << text;
        EXPECT_EQ(parseISO8601(text), time) << text;
    }
}

TEST(ISO8601, CurrentTimestampIsNowInWholeSeconds) {
    // Reading the clock on both sides brackets the value, so a second that ticks over in between
    // does not fail the test, as comparing with a single reading could.
    const auto before = floor<seconds>(system_clock::now());
    const Timestamp now = currentTimestamp();
    const auto after = floor<seconds>(system_clock::now());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace orvane::text
