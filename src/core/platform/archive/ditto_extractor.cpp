/*
 * Runs the external archiver through a ProcessRunner, turns the result into success or a
 * ToolFailure, and picks the extractor that fits this machine.
 */
#include "core/platform/archive/ditto_extractor.hpp"

#include <unistd.h>

#include "core/platform/archive/libarchive_extractor.hpp"

namespace orvane::platform {

DittoExtractor::DittoExtractor(std::shared_ptr<const ProcessRunner> runner, std::filesystem::path toolPath)
    : runner_(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>()), toolPath_(std::move(toolPath)) {}

Expected<void, ToolFailure> DittoExtractor::extractZip(const std::filesystem::path& archive,
                                                       const std::filesystem::path& destination) const {
    auto outcome = runner_->run(toolPath_, {"-x", "-k", archive.string(), destination.string()});
    // Failures come in two shapes: no outcome at all carries the runner's error and no text, while
    // a tool that ran and did not succeed carries its error stream and no runner error.
    if (!outcome) return unexpected(ToolFailure{{}, outcome.error()});
    if (!outcome->succeeded()) return unexpected(ToolFailure{outcome->standardError, std::nullopt});
    return {};
}

std::shared_ptr<const ArchiveExtractor> makeDefaultArchiveExtractor(ExtractionLimits limits,
                                                                    std::shared_ptr<const ProcessRunner> runner) {
    // Tests for execute permission, not mere existence, so a tool this process may not run also
    // leads to LibarchiveExtractor.
    if (::access(kDittoToolPath.c_str(), X_OK) == 0) {
        return std::make_shared<DittoExtractor>(std::move(runner), kDittoToolPath);
    }
    return std::make_shared<LibarchiveExtractor>(limits);
}

}  // namespace orvane::platform
