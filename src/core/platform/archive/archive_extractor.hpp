#pragma once
// Unpacks a zip archive into a folder, in place of "/usr/bin/ditto -x -k".
// Blocks the calling thread; any thread.

#include <filesystem>

#include "core/base/expected.hpp"
#include "core/platform/tool_failure.hpp"

namespace orvane::platform {

class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;

    // Unpacks every entry of `archive` below `destination` (an existing
    // folder). Nothing is ever written outside `destination`.
    virtual Expected<void, ToolFailure> extractZip(const std::filesystem::path& archive,
                                                   const std::filesystem::path& destination) const = 0;
};

}  // namespace orvane::platform
