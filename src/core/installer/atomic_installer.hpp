#pragma once
// The one service that puts app bundles into an applications folder, keeps the
// bundles it replaces under "Backups", restores them and removes apps.
//
// A replacement is staged beside the target (".<name>.stage-<UUID>") and
// swapped in with one rename, so the target holds a whole app at every
// instant. Where the kernel can exchange two names atomically, the stage copy
// and the old bundle trade places first and the old bundle then moves to
// "Backups"; elsewhere the old bundle moves out first and the copy is renamed
// in. Every replacement keeps a journal under "Cache" until it has finished,
// so a run killed half-way is completed or undone by the next install,
// rollback or recoverInterruptedInstalls().
//
// Threads: every operation blocks the calling thread (downloads, tool runs,
// copies, up to the quit grace period while an app quits) and may run on any
// thread; progress callbacks are called synchronously on that thread. The
// record holds no mutable state: copies are interchangeable and may be used
// concurrently.
//
// Locks: every read-modify-write of "backups-index.json" (recording and
// pruning snapshots, clearBackups, uninstall with purge, recovery) runs under
// AtomicFileStore::withDocumentLock on that file. Installs themselves are not
// serialised: each has its own staging folder, stage copy and journal.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/expected.hpp"
#include "core/installer/installer_error.hpp"
#include "core/models/backup_index.hpp"
#include "core/models/catalog.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/task_progress.hpp"
#include "core/platform/archive/archive_extractor.hpp"
#include "core/platform/codesign/code_signing.hpp"
#include "core/platform/diskimage/disk_image_mounter.hpp"
#include "core/platform/http/http_client.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/platform/process/workspace.hpp"
#include "core/platform/trash/trash.hpp"
#include "core/storage/atomic_file_store.hpp"

namespace orvane {

namespace installer {
class InstallJournal;
struct JournalEntry;
}  // namespace installer

// The result of a successful installation or rollback.
struct InstallOutcome {
    std::filesystem::path installedURL;             // install folder + the incoming bundle's folder name
    std::string installedVersion;                   // as read from the incoming bundle
    std::optional<RollbackSnapshot> backupCreated;  // absent when nothing was at the target
    bool relaunched = false;                        // it was running and has been reopened
    // Set when the new bundle is in place and the old one kept under "Backups"
    // but the index could not name it: why (the store's description). The
    // next install, rollback or recovery records it from the journal.
    std::optional<std::string> backupIndexFailure;

    friend bool operator==(const InstallOutcome&, const InstallOutcome&) = default;
};

using InstallProgressHandler = std::function<void(const ToolTaskProgress&)>;

// What a tool run gave: exit status (a signal counts as its number) and both
// outputs as UTF-8 (empty when not valid UTF-8).
struct InstallerProcessResult {
    std::int32_t status = 0;
    std::string standardOutput;
    std::string standardError;
};

// Steps of a replacement at which a test can make the installer fail (or
// die). Failing `exchange` makes the atomic exchange count as unsupported.
enum class InstallerStep { stageCopy, exchange, replace, backupMove, indexWrite };

// The platform pieces the installer works through. Absent members are the
// real ones.
struct InstallerPlatform {
    std::shared_ptr<platform::HttpClient> httpClient;              // the shared libcurl client
    std::shared_ptr<const platform::ProcessRunner> processRunner;  // posix_spawn
    std::shared_ptr<const platform::ArchiveExtractor> archiveExtractor;
    std::shared_ptr<const platform::DiskImageMounter> diskImageMounter;
    std::shared_ptr<const platform::Trash> trash;
    std::shared_ptr<platform::Workspace> workspace;  // /proc
    std::shared_ptr<const platform::CodeSigning> codeSigning;
    // How long a quitting app is waited for before it is force-quit.
    std::chrono::milliseconds quitGracePeriod{4000};
    // Whether the current user may create entries in a folder. Absent: the
    // folder exists and access(2) grants write and search.
    std::function<bool(const std::filesystem::path&)> isWritableFolder;
    // Bytes free on the file system holding a folder, asked before a copy
    // into it. Absent: statvfs.
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> availableBytes;
    // Test seam: asked just before each step; true makes that step fail with
    // an I/O error as if the file system had refused it.
    std::function<bool(InstallerStep)> failBefore;
};

class AtomicInstaller {
public:
    // An absent `userApplicationsDir` is the home folder's "Applications".
    // Touches no file.
    AtomicInstaller(AtomicFileStore store, std::filesystem::path systemApplicationsDir,
                    std::optional<std::filesystem::path> userApplicationsDir = std::nullopt,
                    InstallerPlatform platform = {});

    const AtomicFileStore& store() const { return store_; }
    const std::filesystem::path& systemApplicationsDir() const { return systemApplicationsDir_; }
    const std::filesystem::path& userApplicationsDir() const { return userApplicationsDir_; }

    // Runs a tool with exactly these arguments (no shell) to its end. Only a
    // tool that cannot be started is an error.
    Expected<InstallerProcessResult, platform::ProcessStartError> runProcess(
        const std::filesystem::path& executable, const std::vector<std::string>& arguments) const;

    // Downloads the release into a private staging folder under "Cache",
    // checks its SHA-256 digest when the release gives one, unpacks it and
    // installs the bundle (installAppBundle, quitting and reopening a running
    // instance). The staging folder is gone afterwards, whatever the outcome.
    // Reads only the tool's id, bundleId, displayNameZh and appBundleName and
    // the release's version, downloadURL, archiveType and sha256. Without a
    // digest an unsigned bundle is refused.
    //
    // Once `cancellation` is terminated (from any thread) the install stops
    // with a `cancelled` error: a running download within about 0.1 s, the
    // other steps before they begin. A replacement already under way (the
    // stage copy exists, the running app was asked to quit) finishes.
    Expected<InstallOutcome, InstallerError> installFromRemote(
        const ManagedTool& tool, const ReleaseChannelInfo& release, int maxBackups, bool preferUserApplications,
        bool verifySignature, const InstallProgressHandler& progress,
        std::shared_ptr<platform::ProcessGroup> cancellation = nullptr) const;

    // 64 lower-case hexadecimal digits of the file's SHA-256 digest.
    static Expected<std::string, InstallerError> sha256Hex(const std::filesystem::path& file);

    // Puts a copy of the bundle at `from` (a folder named "*.app"; never
    // changed) into the install folder: identifier and signature checks, stage
    // copy, quit, old bundle to "Backups", swap, snapshot recorded and pruned
    // to `maxBackups` (at least 1) for its bundle identifier, reopen without
    // activation. A snapshot the index cannot gain does not fail the
    // installation: see InstallOutcome::backupIndexFailure.
    Expected<InstallOutcome, InstallerError> installAppBundle(const std::filesystem::path& from,
                                                              const std::optional<std::string>& expectedBundleId,
                                                              const std::string& toolId, const std::string& toolName,
                                                              const std::string& sourceLabel, int maxBackups,
                                                              bool preferUserApplications, bool verifySignature,
                                                              bool terminateRunning, bool relaunchIfWasRunning,
                                                              const InstallProgressHandler& progress) const;

    // Installs a copy of the kept bundle of that snapshot (exact id), keeping
    // the snapshot; the bundle it replaces becomes a new snapshot.
    Expected<InstallOutcome, InstallerError> rollback(const std::string& snapshotId, int maxBackups,
                                                      bool preferUserApplications,
                                                      const InstallProgressHandler& progress) const;

    // Quits the app, moves `installedURL` to the Trash when something is
    // there, and with `purgeBackups` clears that bundle identifier's backups.
    Expected<void, InstallerError> uninstall(const std::string& bundleId, const std::filesystem::path& installedURL,
                                             bool purgeBackups) const;

    // Deletes the snapshots of one bundle identifier (any letter case), or of
    // every tool when absent, and writes the index back.
    Expected<void, InstallerError> clearBackups(const std::optional<std::string>& forBundleId) const;

    // Sum of the recorded sizes of all snapshots; 0 without a readable index.
    std::int64_t totalBackupBytes() const;

    // Completes or undoes what killed installs left (journals, stage copies,
    // unrecorded snapshot folders, staging folders no live install holds).
    // Runs at the start of every install and rollback; a refresh calls it too.
    // Never fails: what cannot be repaired now is left for the next call.
    void recoverInterruptedInstalls() const;

    // Quits every running instance of the bundle identifier (any letter case):
    // a quit request, up to the grace period in 0.1 s polls, then force-quit.
    // True when an instance was running.
    bool terminateAppIfRunning(const std::string& bundleId) const;

    // A directory "*.app" not beginning with "." in `folder`: the preferred
    // name when it is one plain component and such a directory, else the
    // first such entry as the folder lists them.
    static std::optional<std::filesystem::path> findAppBundle(const std::filesystem::path& folder,
                                                              const std::string& preferredName);

private:
    // The steps' shared types live in installer_steps.hpp.
    struct BundleRequest;
    struct IncomingBundle;
    struct Replacement;

    // Install of one bundle folder, as its steps: read the incoming bundle,
    // check it, pick the folder, check what the target holds, journal and
    // stage copy, quit, swap (keeping the old bundle as a snapshot), record,
    // reopen.
    Expected<InstallOutcome, InstallerError> installBundle(const BundleRequest& request) const;
    Expected<IncomingBundle, InstallerError> readIncomingBundle(const BundleRequest& request) const;
    Expected<void, InstallerError> checkSignature(const IncomingBundle& incoming, const BundleRequest& request) const;
    Expected<void, InstallerError> checkTarget(const IncomingBundle& incoming,
                                               const std::filesystem::path& folder) const;
    Expected<std::unique_ptr<Replacement>, InstallerError> beginReplacement(const std::filesystem::path& folder,
                                                                            const std::string& bundleName) const;
    Expected<void, InstallerError> copyToStage(const IncomingBundle& incoming, Replacement& replacement,
                                               const BundleRequest& request) const;
    Expected<RollbackSnapshot, InstallerError> replaceKeepingOld(const IncomingBundle& incoming,
                                                                 Replacement& replacement,
                                                                 const BundleRequest& request) const;
    Expected<void, InstallerError> placeIntoEmptyTarget(Replacement& replacement, const BundleRequest& request) const;

    // Download, digest and unpack.
    Expected<void, InstallerError> downloadRelease(const ReleaseChannelInfo& release,
                                                   const std::filesystem::path& archive,
                                                   const BundleRequest& request) const;
    Expected<void, InstallerError> downloadFile(const std::string& address, const std::filesystem::path& destination,
                                                bool allowPlainHTTP, std::string* digest,
                                                const std::function<void(double)>& onProgress,
                                                const platform::ProcessGroup* cancellation = nullptr) const;
    Expected<std::filesystem::path, InstallerError> extractAppBundle(const std::filesystem::path& archive,
                                                                     ArchiveType archiveType,
                                                                     const std::string& expectedBundleName,
                                                                     const std::filesystem::path& into) const;
    Expected<void, InstallerError> verifyCodeSignature(const std::filesystem::path& bundle) const;
    Expected<std::filesystem::path, InstallerError> resolveInstallDirectory(bool preferUser) const;

    // Backups.
    Expected<RollbackSnapshot, InstallerError> moveExistingToBackup(const std::filesystem::path& existingAppURL,
                                                                    const std::string& bundleId,
                                                                    const std::string& sourceLabel) const;
    // With a journal, the snapshots about to be pruned are appended to it
    // (as `entry` plus their paths) before the index drops them.
    Expected<void, InstallerError> recordBackupSnapshot(const RollbackSnapshot& snapshot, int maxPerTool,
                                                        installer::InstallJournal* journal = nullptr,
                                                        const installer::JournalEntry* entry = nullptr) const;
    // Renamed to a hidden name of our own form first, then removed.
    void removeSnapshotFolder(const std::filesystem::path& folder) const;

    // Recovery.
    void recoverJournal(const std::filesystem::path& file, const std::set<std::filesystem::path>& indexedFolders) const;
    void finishSnapshotRemovals() const;

    void reopenInBackground(const std::filesystem::path& bundle) const;
    bool injectedFailure(InstallerStep step) const;

    AtomicFileStore store_;
    std::filesystem::path systemApplicationsDir_;
    std::filesystem::path userApplicationsDir_;
    InstallerPlatform platform_;
};

}  // namespace orvane
