#pragma once
// How a step that the original hands to an external tool failed: the tool (or
// our stand-in for it) ran and refused, or it could not be started at all.

#include <optional>
#include <string>

#include "core/platform/process/process_runner.hpp"

namespace orvane::platform {

struct ToolFailure {
    // What the tool wrote to its error stream, as it came (not trimmed). Our
    // stand-ins write one line naming the entry or file and what went wrong.
    std::string errorText;
    // Set when the tool could not be started; errorText is then empty.
    std::optional<ProcessStartError> startError;
};

}  // namespace orvane::platform
