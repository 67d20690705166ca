#include "core/text/iso8601.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace orvane {

Timestamp currentTimestamp() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

namespace text {
namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// The years a four-digit field can hold; a parsed time whose offset moves it
// outside them is refused, so that everything read can be written back.
constexpr int kFirstYear = 0;
constexpr int kLastYear = 9999;

// Exactly `count` ASCII digits at `at`, or -1.
int digits(std::string_view text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

Timestamp earliestTimestamp() {
    return std::chrono::sys_days{std::chrono::year{kFirstYear} / std::chrono::January / 1};
}

Timestamp latestTimestamp() {
    return std::chrono::sys_days{std::chrono::year{kLastYear} / std::chrono::December / 31} + days{1} - seconds{1};
}

bool hasAt(std::string_view text, std::size_t at, char c) { return at < text.size() && text[at] == c; }

}  // namespace

std::string formatISO8601(Timestamp time) {
    // Only four-digit years can be written; times beyond them are pinned to the
    // nearest one a reader accepts, never turned into a text no reader takes.
    time = std::clamp(time, earliestTimestamp(), latestTimestamp());
    const auto day = std::chrono::floor<days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss<seconds> clock{time - day};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return buffer;
}

std::optional<Timestamp> parseISO8601(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or ±HH:MM: 20 or 25 characters.
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) return std::nullopt;
    if (!hasAt(text, 4, '-') || !hasAt(text, 7, '-') || !hasAt(text, 10, 'T') || !hasAt(text, 13, ':') ||
        !hasAt(text, 16, ':')) {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;

    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok()) return std::nullopt;

    seconds offset{0};
    if (text.size() == 20 && text[19] == 'Z') {
        // UTC.
    } else if (text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':') {
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetMinutes < 0 || offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
        offset = hours{offsetHours} + minutes{offsetMinutes};
        if (text[19] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }

    // Local time minus its offset from UTC is UTC.
    const Timestamp local = std::chrono::sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    const Timestamp utc = local - offset;
    if (utc < earliestTimestamp() || utc > latestTimestamp()) return std::nullopt;
    return utc;
}

}  // namespace text
}  // namespace orvane
