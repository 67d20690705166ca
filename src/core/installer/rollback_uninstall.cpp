// Rollback and uninstall.

#include <algorithm>

#include "core/installer/installer_steps.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::itemExists;
using installer::snapshotFolderOf;

// Runs as an install whose source is the backed-up bundle, so the bundle checks and the journaled
// swap apply here too.
Expected<InstallOutcome, InstallerError> AtomicInstaller::rollback(const std::string& snapshotId, int maxBackups,
                                                                  bool preferUserApplications,
                                                                  const InstallProgressHandler& progress) const {
    if (auto ensured = store_.ensureDirectories(); !ensured) return unexpected(InstallerError::fromStore(ensured.error()));
    // Runs before the index is loaded, so the lookup below works on the state recovery leaves
    // behind.
    recoverInterruptedInstalls();
    const BackupIndex index = store_.loadBackupIndex();
    auto found = std::find_if(index.snapshots.begin(), index.snapshots.end(),
                              [&](const RollbackSnapshot& s) { return s.id == snapshotId; });
    if (found == index.snapshots.end()) return unexpected(InstallerError::backupNotFound(snapshotId));
    const RollbackSnapshot snapshot = *found;
    // Only a bundle that really lies in its snapshot folder is restored.
    if (!snapshotFolderOf(store_.backupsRootURL(), snapshot.backupPath) || !itemExists(snapshot.backupPath)) {
        // The record was found here, so the error can name the version; the earlier one has only
        // the id.
        return unexpected(InstallerError::backupNotFound(snapshot.version));
    }
    faultPoint("rollback");
    if (progress) {
        progress(ToolTaskProgress{snapshot.bundleId, snapshot.appBundleName, TaskPhase::rollingBack, 0.4,
                                  "正在回滚至 v" + snapshot.version + "…", {}});
    }
    BundleRequest request;
    request.from = snapshot.backupPath;
    // readIncomingBundle() compares this, ignoring case, with the identifier in the backup itself,
    // so a folder that now holds another app ends in a mismatch error.
    request.expectedBundleId = snapshot.bundleId;
    request.toolId = snapshot.bundleId;
    request.toolName = snapshot.appBundleName;
    // Labels the backup made of the version being replaced, not the snapshot being restored.
    request.sourceLabel = "回滚至 v" + snapshot.version + " 前自动备份";
    request.maxBackups = maxBackups;
    request.preferUserApplications = preferUserApplications;
    request.progress = progress;
    return installBundle(request);
}

// Backups go last: if the move to the trash fails, they are left untouched.
Expected<void, InstallerError> AtomicInstaller::uninstall(const std::string& bundleId, const fs::path& installedURL,
                                                          bool purgeBackups) const {
    terminateAppIfRunning(bundleId);
    faultPoint("uninstall-quit");
    // A bundle that is already gone is no error, so its backups can still be purged.
    if (itemExists(installedURL)) {
        if (auto trashed = platform_.trash->trashItem(installedURL); !trashed) {
            return unexpected(InstallerError::fromTrash(trashed.error()));
        }
        faultPoint("uninstall-trash");
    }
    if (purgeBackups) return clearBackups(bundleId);
    return {};
}

}  // namespace orvane
