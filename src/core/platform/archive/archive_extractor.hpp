#pragma once
// Unpacks a zip archive into a folder, in place of "/usr/bin/ditto -x -k".
// Blocks the calling thread; any thread.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/base/expected.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/platform/tool_failure.hpp"

namespace orvane::platform {

class ArchiveExtractor {
public:
    virtual ~ArchiveExtractor() = default;

    // Unpacks every entry of `archive` below `destination` (an existing
    // folder). Nothing is ever written outside `destination`. On failure
    // `destination` may hold part of the archive; the caller removes it.
    virtual Expected<void, ToolFailure> extractZip(const std::filesystem::path& archive,
                                                   const std::filesystem::path& destination) const = 0;
};

struct ExtractionLimits {
    // The most bytes all entries together may expand to. (The system's tool,
    // where it is used, applies no such limit.)
    std::uint64_t maxExpandedBytes = std::uint64_t{32} << 30;
};

// The system's ditto where it exists, else our own libarchive extractor.
// Absent runner: posix_spawn.
std::shared_ptr<const ArchiveExtractor> makeDefaultArchiveExtractor(
    ExtractionLimits limits = {}, std::shared_ptr<const ProcessRunner> runner = nullptr);

}  // namespace orvane::platform
