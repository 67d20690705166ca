#pragma once
// The system's disk-image tool behind DiskImageMounter:
// "attach <image> -mountpoint <folder> -nobrowse -readonly -quiet" and
// "detach <folder> -quiet -force".

#include <filesystem>
#include <memory>

#include "core/platform/diskimage/disk_image_mounter.hpp"

namespace orvane::platform {

inline const std::filesystem::path kHdiutilToolPath = "/usr/bin/hdiutil";

class HdiutilMounter final : public DiskImageMounter {
public:
    // Absent runner: posix_spawn.
    explicit HdiutilMounter(std::shared_ptr<const ProcessRunner> runner = nullptr,
                            std::filesystem::path toolPath = kHdiutilToolPath);

    // A non-zero status fails with the tool's error stream as it came.
    Expected<void, ToolFailure> attach(const std::filesystem::path& image,
                                       const std::filesystem::path& mountPoint) const override;
    void detach(const std::filesystem::path& mountPoint) const override;

    const std::filesystem::path& toolPath() const { return toolPath_; }

private:
    std::shared_ptr<const ProcessRunner> runner_;
    std::filesystem::path toolPath_;
};

}  // namespace orvane::platform
