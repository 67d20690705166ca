#pragma once
// Finds the app bundles installed in the application folders and describes
// each as an InstalledAppRecord.
//
// The scanner keeps no state between calls: every call reads the folders, the
// bundles and the process list afresh. All operations are synchronous, never
// fail (problems become skips, absent fields or defaults) and may run on any
// thread; with code-signing checks on, each bundle blocks until its
// code-signing inspection has ended.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/discovery/strings_file.hpp"
#include "core/models/installed_app_record.hpp"
#include "core/platform/codesign/code_signing.hpp"
#include "core/platform/process/workspace.hpp"

namespace orvane {

// Lower-cased bundle identifier to process id.
using RunningMap = std::map<std::string, std::int32_t>;

class AppScanner {
public:
    // Absent `searchDirectories`: defaultSearchDirectories(); a given list, even
    // an empty one, is used as it is. Absent dependencies: the real ones (the
    // /proc workspace, platform::makeDefaultCodeSigning()).
    explicit AppScanner(std::optional<std::vector<std::filesystem::path>> searchDirectories = std::nullopt,
                        std::shared_ptr<const platform::Workspace> workspace = nullptr,
                        std::shared_ptr<const platform::CodeSigning> codeSigning = nullptr);

    // "/Applications", then the home folder's "Applications" (left out when no
    // home folder is known).
    static std::vector<std::filesystem::path> defaultSearchDirectories();

    const std::vector<std::filesystem::path>& searchDirectories() const { return searchDirectories_; }

    // Every bundle of the search folders, the first one per (case-insensitive)
    // bundle identifier, sorted Finder-like by Chinese name when present, else
    // English name. Hidden entries are never listed.
    std::vector<InstalledAppRecord> scanInstalledApps(bool checkCodeSigning) const;

    // One bundle; nullopt without a readable Info.plist holding a non-empty
    // text "CFBundleIdentifier". Without a running map the running state is
    // taken now.
    std::optional<InstalledAppRecord> inspectAppBundle(const std::filesystem::path& bundleURL,
                                                       const std::optional<RunningMap>& runningMap = std::nullopt,
                                                       bool checkCodeSigning = false) const;

    // The running applications of the moment that are not terminated and have
    // a bundle identifier; of several instances the one listed last wins.
    RunningMap currentRunningApplications() const;

    // The bundle's code-signing state from this scanner's code signing.
    CodeSignatureResult inspectCodeSignature(const std::filesystem::path& bundleURL) const;

    // Key to text of one strings file; empty when nothing can be read.
    static StringsTable readInfoPlistStrings(const std::filesystem::path& url);

    // Total logical size of the regular files under a folder, hidden ones
    // included; symbolic links are neither followed nor counted (the folder
    // itself may be one). 0 when it cannot be read.
    static std::int64_t directorySize(const std::filesystem::path& url);

private:
    std::vector<std::filesystem::path> searchDirectories_;
    std::shared_ptr<const platform::Workspace> workspace_;
    std::shared_ptr<const platform::CodeSigning> codeSigning_;
};

}  // namespace orvane
