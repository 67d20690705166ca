#pragma once
// Workspace over /proc: the processes of the current user (real uid) whose
// /proc/<pid>/exe, with a " (deleted)" suffix removed, lies at
// <bundle>.app/Contents/MacOS/<file>; the bundle identifier comes from
// <bundle>.app/Contents/Info.plist.
//
// Each entry holds a pidfd taken while the process was verified, so quitting
// signals exactly that process; where the kernel offers no pidfd the entry
// refuses to signal rather than risk a reused id.

#include <filesystem>
#include <optional>

#include "core/platform/process/workspace.hpp"

namespace orvane::platform {

class LinuxWorkspace final : public Workspace {
public:
    std::vector<std::shared_ptr<RunningApplication>> runningApplications() const override;
};

// The bundle an executable path belongs to: the folder X.app (extension in any
// letter case) when the path is X.app/Contents/MacOS/<file>; nullopt otherwise.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

}  // namespace orvane::platform
