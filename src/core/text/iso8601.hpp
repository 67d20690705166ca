#pragma once
// The ISO-8601 internet date-time form of every stored document: whole seconds,
// written in UTC with "Z".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Every date the system stores or exchanges has whole-second precision.
using Timestamp = std::chrono::sys_seconds;

// The current time, truncated to whole seconds.
Timestamp currentTimestamp();

namespace text {

// "2025-03-01T08:00:00Z".
std::string formatISO8601(Timestamp time);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a numeric offset "+HH:MM" /
// "-HH:MM". Fractional seconds, a missing time part, out-of-range fields and
// trailing text are rejected (nullopt).
std::optional<Timestamp> parseISO8601(std::string_view text);

}  // namespace text
}  // namespace orvane
