// Recovery: completes or undoes what killed installs left behind. Only names
// of this installer's own forms (with their UUID) are ever removed, and a
// journal's paths count only inside the two application folders and
// "Backups".

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/installer/installer_steps.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::FolderLock;
using installer::identityOf;
using installer::isOwnName;
using installer::isRealDirectory;
using installer::itemExists;
using installer::removeItem;
using installer::snapshotFolderOf;

namespace {

struct CacheLeftovers {
    std::vector<fs::path> journals;
    std::vector<fs::path> stagings;
};

CacheLeftovers listCache(const fs::path& cache) {
    CacheLeftovers found;
    std::error_code ec;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (installer::InstallJournal::isJournalName(name)) found.journals.push_back(it->path());
        if (isOwnName(name, "staging-")) found.stagings.push_back(it->path());
    }
    return found;
}

// The folders of "Backups" the index names (an unreadable index names none,
// as every other reader of it sees it).
std::set<fs::path> indexedFolders(const AtomicFileStore& store) {
    std::set<fs::path> folders;
    for (const auto& s : store.loadBackupIndex().snapshots) {
        if (auto folder = snapshotFolderOf(store.backupsRootURL(), s.backupPath)) folders.insert(*folder);
    }
    return folders;
}

// What the journal's last line names, when every path is one this installer
// would have written: the target in an application folder, the stage copy
// beside it under its own name, the kept bundle in a snapshot folder of its own.
struct JournalPaths {
    fs::path target;
    fs::path stage;
    fs::path doomed;
};

std::optional<JournalPaths> ownPaths(const installer::JournalEntry& last) {
    const fs::path target = last.targetPath;
    const fs::path stage = last.stagePath;
    const std::string bundleName = target.filename().string();
    if (!target.is_absolute() || !installer::endsWithApp(bundleName) || bundleName.front() == '.') return std::nullopt;
    if (stage.parent_path() != target.parent_path() ||
        !isOwnName(stage.filename().string(), "." + bundleName + ".stage-")) {
        return std::nullopt;
    }
    return JournalPaths{target, stage, fs::path(stage.string() + ".old")};
}

}  // namespace

void AtomicInstaller::recoverInterruptedInstalls() const {
    const CacheLeftovers found = listCache(store_.cacheRootURL());

    // Staging folders no live install holds.
    for (const auto& staging : found.stagings) {
        auto lock = FolderLock::take(staging, false);
        if (!lock) continue;
        std::error_code ec;
        for (fs::directory_iterator it(staging / "extracted", ec), end; !ec && it != end; it.increment(ec)) {
            if (isOwnName(it->path().filename().string(), "mnt-")) platform_.diskImageMounter->detach(it->path());
        }
        removeItem(staging);
    }

    std::set<fs::path> indexed;
    if (!found.journals.empty()) indexed = indexedFolders(store_);
    for (const auto& file : found.journals) recoverJournal(file, indexed);

    finishSnapshotRemovals();
}

void AtomicInstaller::recoverJournal(const fs::path& file, const std::set<fs::path>& indexed) const {
    auto journal = installer::InstallJournal::claim(file);
    if (!journal) return;
    const auto entries = journal->entries();
    // A clearBackups killed after its index write: the folders it cleared.
    if (!entries.empty() && entries.back().stagePath.empty() && !entries.back().prunedPaths.empty()) {
        for (const auto& p : entries.back().prunedPaths) {
            auto cleared = snapshotFolderOf(store_.backupsRootURL(), p);
            if (cleared && !indexed.count(*cleared)) removeSnapshotFolder(*cleared);
        }
        journal->discard();
        return;
    }
    const auto paths = entries.empty() ? std::nullopt : ownPaths(entries.back());
    if (!paths) {
        journal->discard();
        return;
    }
    const installer::JournalEntry& last = entries.back();
    const fs::path& stage = paths->stage;
    const fs::path& target = paths->target;
    const fs::path& doomed = paths->doomed;
    // An installer over other application folders finishes its own.
    const fs::path folder = target.parent_path();
    if (folder != systemApplicationsDir_ && folder != userApplicationsDir_) {
        journal->release();
        return;
    }
    if (!last.snapshot || !last.stageInode) {
        // Killed while copying: no move had happened yet.
        removeItem(stage);
        journal->discard();
        return;
    }
    RollbackSnapshot snapshot = *last.snapshot;
    const fs::path backupPath = snapshot.backupPath;
    const auto snapshotFolder = snapshotFolderOf(store_.backupsRootURL(), snapshot.backupPath);
    if (!snapshotFolder || backupPath.filename() != target.filename()) {
        journal->discard();
        return;
    }
    // A folder the index lists is never this journal's to change: either its
    // snapshot was recorded before the run died, or the journal is not ours.
    if (indexed.count(*snapshotFolder)) {
        const BackupIndex index = store_.loadBackupIndex();
        const bool recorded = std::any_of(index.snapshots.begin(), index.snapshots.end(),
                                          [&](const RollbackSnapshot& s) { return s.id == snapshot.id; });
        if (recorded && identityOf(target)) {
            removeItem(stage);
            removeItem(doomed);
        }
        // Killed between the index write and the removals of its pruning.
        if (recorded) {
            for (const auto& p : last.prunedPaths) {
                auto pruned = snapshotFolderOf(store_.backupsRootURL(), p);
                if (pruned && !indexed.count(*pruned)) removeSnapshotFolder(*pruned);
            }
        }
        journal->discard();
        return;
    }
    // A cross-device copy that never reached its real name.
    std::error_code ec;
    for (fs::directory_iterator it(*snapshotFolder, ec), end; !ec && it != end; it.increment(ec)) {
        if (isOwnName(it->path().filename().string(), "." + backupPath.filename().string() + ".partial-")) {
            removeItem(it->path());
        }
    }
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
            ok = !installer::moveItem(stage, backupPath, doomed, platform_.availableBytes);
            record = ok;
        } else {
            removeSnapshotFolder(*snapshotFolder);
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
            removeSnapshotFolder(*snapshotFolder);
        }
    } else if (itemExists(stage)) {
        // The old bundle had moved out; the complete copy moves in.
        ok = !installer::renameNoReplace(stage, target);
        record = ok && itemExists(backupPath);
    } else if (itemExists(backupPath)) {
        ok = !installer::moveItem(backupPath, target, fs::path(backupPath.string() + ".old"), platform_.availableBytes);
        if (ok) removeSnapshotFolder(*snapshotFolder);
    }
    removeItem(doomed);
    if (!ok) {
        journal->release();
        return;
    }
    if (record) {
        installer::describeKeptBundle(snapshot);
        if (!recordBackupSnapshot(snapshot, static_cast<int>(last.maxBackups.value_or(1)), &*journal, &last)) {
            journal->release();
            return;
        }
    }
    journal->discard();
}

}  // namespace orvane
