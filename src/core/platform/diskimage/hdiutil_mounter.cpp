/*
 * Drives a disk-image tool as a child process and translates its outcome into the mounter
 * interface's result; it also decides which mounter callers get by default.
 */
#include "core/platform/diskimage/hdiutil_mounter.hpp"

#include <unistd.h>

#include "core/platform/diskimage/seven_zip_mounter.hpp"

namespace orvane::platform {

HdiutilMounter::HdiutilMounter(std::shared_ptr<const ProcessRunner> runner, std::filesystem::path toolPath)
    : runner_(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>()), toolPath_(std::move(toolPath)) {}

Expected<void, ToolFailure> HdiutilMounter::attach(const std::filesystem::path& image,
                                                   const std::filesystem::path& mountPoint) const {
    auto outcome = runner_->run(
        toolPath_, {"attach", image.string(), "-mountpoint", mountPoint.string(), "-nobrowse", "-readonly", "-quiet"});
    // Without an outcome there is no tool text, so only the runner's error is carried; a tool that
    // ran but did not succeed gives the reverse, its error stream and no runner error.
    if (!outcome) return unexpected(ToolFailure{{}, outcome.error()});
    if (!outcome->succeeded()) return unexpected(ToolFailure{outcome->standardError, std::nullopt});
    return {};
}

void HdiutilMounter::detach(const std::filesystem::path& mountPoint) const {
    (void)runner_->run(toolPath_, {"detach", mountPoint.string(), "-quiet", "-force"});
}

std::shared_ptr<const DiskImageMounter> makeDefaultDiskImageMounter(std::shared_ptr<const ProcessRunner> runner) {
    // Tested anew on each call. runner may be null here, since both constructors put a
    // PosixProcessRunner in its place.
    if (::access(kHdiutilToolPath.c_str(), X_OK) == 0) {
        return std::make_shared<HdiutilMounter>(std::move(runner), kHdiutilToolPath);
    }
    return std::make_shared<SevenZipMounter>(std::move(runner), kSevenZipToolPath);
}

}  // namespace orvane::platform
