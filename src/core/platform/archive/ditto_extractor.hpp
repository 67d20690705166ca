#pragma once
// The system's archiver behind ArchiveExtractor: "<tool> -x -k <archive> <dest>".
// A non-zero status fails with the tool's error stream as it came.

#include <filesystem>
#include <memory>

#include "core/platform/archive/archive_extractor.hpp"
#include "core/platform/process/process_runner.hpp"

namespace orvane::platform {

inline const std::filesystem::path kDittoToolPath = "/usr/bin/ditto";

class DittoExtractor final : public ArchiveExtractor {
public:
    // Absent runner: posix_spawn.
    explicit DittoExtractor(std::shared_ptr<const ProcessRunner> runner = nullptr,
                            std::filesystem::path toolPath = kDittoToolPath);

    Expected<void, ToolFailure> extractZip(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination) const override;

    const std::filesystem::path& toolPath() const { return toolPath_; }

private:
    std::shared_ptr<const ProcessRunner> runner_;
    std::filesystem::path toolPath_;
};

}  // namespace orvane::platform
