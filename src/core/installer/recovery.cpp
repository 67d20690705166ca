// Recovery: completes or undoes what killed installs left behind.

#include "core/installer/installer_steps.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::FolderLock;
using installer::identityOf;
using installer::itemExists;
using installer::removeItem;
using installer::snapshotFolderOf;

void AtomicInstaller::recoverInterruptedInstalls() const {
    const fs::path cache = store_.cacheRootURL();
    std::error_code ec;
    std::vector<fs::path> journals;
    std::vector<fs::path> stagings;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (installer::InstallJournal::isJournalName(name)) journals.push_back(it->path());
        if (name.starts_with("staging-")) stagings.push_back(it->path());
    }

    // Staging folders no live install holds.
    for (const auto& staging : stagings) {
        auto lock = FolderLock::take(staging, false);
        if (!lock) continue;
        const fs::path unpack = staging / "extracted";
        for (fs::directory_iterator it(unpack, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().starts_with("mnt-")) {
                platform_.diskImageMounter->detach(it->path());
            }
        }
        ec.clear();
        removeItem(staging);
    }

    for (const auto& file : journals) {
        auto journal = installer::InstallJournal::claim(file);
        if (!journal) continue;
        const auto entries = journal->entries();
        if (entries.empty()) {
            journal->discard();
            continue;
        }
        const installer::JournalEntry& last = entries.back();
        const fs::path stage = last.stagePath;
        const fs::path target = last.targetPath;
        const fs::path doomed = fs::path(stage.string() + ".old");
        // Only names this installer makes are ever touched.
        const fs::path folder = target.parent_path();
        if (stage.filename().string().find(".stage-") == std::string::npos || stage.parent_path() != folder) {
            journal->discard();
            continue;
        }
        // An installer over other application folders finishes its own.
        if (folder != systemApplicationsDir_ && folder != userApplicationsDir_) {
            journal->release();
            continue;
        }
        if (!last.snapshot || !last.stageInode) {
            // Killed while copying: no move had happened yet.
            removeItem(stage);
            journal->discard();
            continue;
        }
        RollbackSnapshot snapshot = *last.snapshot;
        const fs::path backupPath = snapshot.backupPath;
        const auto snapshotFolder = snapshotFolderOf(store_.backupsRootURL(), snapshot.backupPath);
        if (!snapshotFolder) {
            journal->discard();
            continue;
        }
        // A cross-device copy that never reached its real name.
        for (fs::directory_iterator it(*snapshotFolder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().find(".partial-") != std::string::npos) removeItem(it->path());
        }
        ec.clear();
        const auto atTarget = identityOf(target);
        const bool newInPlace = atTarget && atTarget->inode == *last.stageInode &&
                                atTarget->device == last.stageDevice.value_or(atTarget->device);
        bool record = false;
        bool ok = true;
        if (newInPlace) {
            if (itemExists(backupPath)) {
                removeItem(stage);
                record = true;
            } else if (itemExists(stage)) {
                ok = !installer::moveItem(stage, backupPath, doomed);
                record = ok;
            } else {
                removeItem(*snapshotFolder);
            }
        } else if (atTarget) {
            // The swap never happened: the old bundle is still in place. A
            // complete copy of it in "Backups" is kept as a snapshot all the
            // same (it may be the only one, had another install taken the
            // target meanwhile).
            removeItem(stage);
            if (itemExists(backupPath)) {
                record = true;
            } else {
                removeItem(*snapshotFolder);
            }
        } else if (itemExists(stage)) {
            // The old bundle had moved out; the complete copy moves in.
            ok = !installer::renameNoReplace(stage, target);
            record = ok && itemExists(backupPath);
        } else if (itemExists(backupPath)) {
            ok = !installer::moveItem(backupPath, target, fs::path(backupPath.string() + ".old"));
            if (ok) removeItem(*snapshotFolder);
        }
        removeItem(doomed);
        if (!ok) {
            journal->release();
            continue;
        }
        if (record) {
            AppScanner scanner(std::vector<fs::path>{}, platform_.workspace);
            installer::describeKeptBundle(scanner, snapshot);
            if (!recordBackupSnapshot(snapshot, static_cast<int>(last.maxBackups.value_or(1)))) {
                journal->release();
                continue;
            }
        }
        journal->discard();
    }
}

}  // namespace orvane
