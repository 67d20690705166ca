#pragma once
// Disk images without hdiutil: "attach" unpacks the image with 7-Zip
// ("7zz x") into the mount-point folder, "detach" removes what it unpacked.
//
// When the image's content is one top-level folder (7-Zip puts a volume's
// files under a folder named after the volume), the mount point shows that
// folder's content; a lone ".app" folder is a bundle, not a volume, and stays.
// Read-only by mode: every file loses its write bits and so does the mount
// point itself. The folders below keep theirs, because a copy of a folder
// takes its mode, and a bundle copied out of the image must stay removable
// by an unprivileged user. Modes and links are what 7-Zip gives: for
// ISO-9660 it reads no Rock Ridge data, so files come out 0644 and links as
// empty files.

#include <filesystem>
#include <memory>

#include "core/platform/diskimage/disk_image_mounter.hpp"

namespace orvane::platform {

inline const std::filesystem::path kSevenZipToolPath = "/usr/bin/7zz";

class SevenZipMounter final : public DiskImageMounter {
public:
    // Absent runner: posix_spawn.
    explicit SevenZipMounter(std::shared_ptr<const ProcessRunner> runner = nullptr,
                             std::filesystem::path toolPath = kSevenZipToolPath);

    // Fails, with the mount point left empty, when the mount point is not an
    // empty folder, when the tool exits non-zero (its error stream as it
    // came) or when the volume cannot be put in place.
    Expected<void, ToolFailure> attach(const std::filesystem::path& image,
                                       const std::filesystem::path& mountPoint) const override;
    // Removes everything inside the mount point (links themselves, never what
    // they point to) and leaves the folder, empty. Only for a folder attach()
    // filled.
    void detach(const std::filesystem::path& mountPoint) const override;

    const std::filesystem::path& toolPath() const { return toolPath_; }

private:
    std::shared_ptr<const ProcessRunner> runner_;
    std::filesystem::path toolPath_;
};

}  // namespace orvane::platform
