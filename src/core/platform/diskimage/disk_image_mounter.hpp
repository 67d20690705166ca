#pragma once
// Makes a disk image's volume readable at a folder and takes it away again,
// in place of "hdiutil attach -mountpoint … -nobrowse -readonly -quiet" and
// "hdiutil detach … -quiet -force". Blocks the calling thread; any thread.

#include <filesystem>
#include <memory>

#include "core/base/expected.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/platform/tool_failure.hpp"

namespace orvane::platform {

class DiskImageMounter {
public:
    virtual ~DiskImageMounter() = default;

    // `mountPoint` is an existing, empty folder. After success it shows the
    // image's volume, read-only.
    virtual Expected<void, ToolFailure> attach(const std::filesystem::path& image,
                                               const std::filesystem::path& mountPoint) const = 0;

    // Undoes attach(); never fails (what goes wrong is ignored, as the
    // installer ignores it).
    virtual void detach(const std::filesystem::path& mountPoint) const = 0;
};

// The system's hdiutil where it exists, else images unpacked with 7-Zip.
// Absent runner: posix_spawn.
std::shared_ptr<const DiskImageMounter> makeDefaultDiskImageMounter(std::shared_ptr<const ProcessRunner> runner = nullptr);

}  // namespace orvane::platform
