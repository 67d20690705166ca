#pragma once
// What the installer's step files share: the request of one bundle install,
// the replacement in progress, and small file helpers. Internal to the
// installer folder.

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/fault_point.hpp"
#include "core/installer/atomic_installer.hpp"
#include "core/installer/bundle_files.hpp"
#include "core/installer/install_journal.hpp"
#include "core/platform/unique_fd.hpp"

namespace orvane {

namespace installer {

// A large image on a slow line is legitimate: the idle clock alone bounds a
// download, and the body is capped at 8 GiB.
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{8} << 30;

inline std::error_code lastError() { return {errno, std::generic_category()}; }
inline std::error_code injectedError() { return std::make_error_code(std::errc::io_error); }

// A failed copy or move: a full disk is said as such, anything else is the
// file-system error.
InstallerError copyFailure(std::string operation, const std::filesystem::path& path,
                           const std::filesystem::path& destination, std::error_code code);

bool endsWithApp(const std::string& name);
bool hasDigest(const ReleaseChannelInfo& release);
// A component the installer may take from outside as a bundle folder name.
bool isPlainBundleName(const std::string& name);

// `name` is exactly prefix + a UUID of our own form + suffix: one of the
// names this installer makes, never one that merely looks alike.
bool isOwnName(std::string_view name, std::string_view prefix, std::string_view suffix = {});

// Holds an flock on a folder for as long as it lives; a folder under "Cache"
// whose lock is free belongs to no live install.
class FolderLock {
public:
    static std::optional<FolderLock> take(const std::filesystem::path& folder, bool wait);

private:
    explicit FolderLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

// Removes a path when it goes, unless dismissed.
struct RemoveOnExit {
    std::filesystem::path path;
    bool armed = true;
    ~RemoveOnExit() {
        if (armed && !path.empty()) removeItem(path);
    }
};

struct StatIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
};
std::optional<StatIdentity> identityOf(const std::filesystem::path& path);

struct BundleFacts {
    std::string bundleId;
    std::string version;
    std::optional<std::string> build;
};
// Identifier, version and build by the scanner's rules (a readable
// Info.plist with a non-empty "CFBundleIdentifier"; the short version, else
// the bundle version, else "0.0.0"), without the rest of a scan's record: no
// names, no folder size. A link is not read.
std::optional<BundleFacts> readBundle(const std::filesystem::path& bundle);

// Version, build and size as read from the bundle that actually went into
// the snapshot: a concurrent install may have replaced the target between
// the first look at it and the swap.
void describeKeptBundle(RollbackSnapshot& snapshot);

// The snapshot folder of a kept bundle, when the bundle lies exactly at
// Backups/<bundle id>/<snapshot>/<name> through real folders; nullopt for any
// other path, which the installer then never deletes or restores from.
std::optional<std::filesystem::path> snapshotFolderOf(const std::filesystem::path& backupsRoot,
                                                      const std::string& backupPath);

}  // namespace installer

// One bundle install as installBundle() takes it.
struct AtomicInstaller::BundleRequest {
    std::filesystem::path from;
    std::optional<std::string> expectedBundleId;
    std::string toolId;
    std::string toolName;
    std::string sourceLabel;
    int maxBackups = 1;
    bool preferUserApplications = false;
    bool verifySignature = false;
    bool requireSignatureData = false;  // a download no digest covers
    bool terminateRunning = true;
    bool relaunchIfWasRunning = true;
    bool recoverFirst = false;
    // `from` is our own unpacked copy (in the download's staging folder):
    // on the same file system it is renamed to the stage name instead of
    // copied.
    bool fromIsOwnCopy = false;
    // Removed as soon as the stage copy is made (the download's staging
    // folder), so the flush before the swap does not write what is about to
    // be deleted.
    std::filesystem::path discardAfterStageCopy;
    InstallProgressHandler progress;
    std::shared_ptr<platform::ProcessGroup> cancellation;

    bool cancelled() const { return cancellation && cancellation->cancelled(); }

    void report(TaskPhase phase, double fraction, std::string message) const {
        if (progress) progress(ToolTaskProgress{toolId, toolName, phase, fraction, std::move(message), {}});
    }
};

// The bundle that is about to be installed, as read before anything changes.
struct AtomicInstaller::IncomingBundle {
    std::filesystem::path path;  // a link to a bundle resolved to the bundle
    std::string bundleName;      // the folder name it gets in the install folder
    installer::BundleFacts facts;
};

// One replacement from its journal's first line on. On every exit: no stage
// copy stays behind; the journal goes unless it is needed to finish later.
struct AtomicInstaller::Replacement {
    Replacement(installer::InstallJournal journal, std::filesystem::path folder, const std::string& bundleName,
                const std::string& uuid);
    ~Replacement();
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    installer::InstallJournal journal;
    std::filesystem::path folder;
    std::filesystem::path target;
    std::filesystem::path stage;
    std::filesystem::path doomed;  // where a source removed across file systems goes first
    installer::JournalEntry entry;
    bool keepStage = false;
    bool keepJournal = false;
};

}  // namespace orvane
