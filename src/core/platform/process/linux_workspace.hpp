#pragma once
// Workspace over /proc: the processes of the current user (real uid) whose
// /proc/<pid>/exe, with a " (deleted)" suffix removed, lies at
// <bundle>.app/Contents/MacOS/<file>; the bundle identifier comes from
// <bundle>.app/Contents/Info.plist.
//
// Each entry holds a pidfd taken while the process was verified, so quitting
// signals exactly that process; where the kernel offers no pidfd the entry
// refuses to signal rather than risk a reused id.
//
// openApplication starts Contents/MacOS/<CFBundleExecutable> (one plain file
// name, never a path) detached in its own session; a copy runs when a
// process's executable lies in the same bundle folder. Activation asks the
// X11 window manager, where a display exists, to bring the copy's window
// forward. revealItem calls org.freedesktop.FileManager1.ShowItems on the
// session bus, and where no file manager answers there, starts xdg-open on
// the item's folder.

#include <filesystem>
#include <optional>

#include "core/platform/process/workspace.hpp"

namespace orvane::platform {

inline const std::filesystem::path kXdgOpenPath = "/usr/bin/xdg-open";

class LinuxWorkspace final : public Workspace {
public:
    explicit LinuxWorkspace(std::filesystem::path xdgOpenPath = kXdgOpenPath);

    std::vector<std::shared_ptr<RunningApplication>> runningApplications() const override;
    Expected<void, std::string> openApplication(const std::filesystem::path& bundleURL, bool activate) const override;
    Expected<void, std::string> revealItem(const std::filesystem::path& url) const override;

private:
    std::filesystem::path xdgOpenPath_;
};

// The bundle an executable path belongs to: the folder X.app (extension in any
// letter case) when the path is X.app/Contents/MacOS/<file>; nullopt otherwise.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable);

}  // namespace orvane::platform
