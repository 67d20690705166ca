// Backups: the snapshot folder a replaced bundle goes to, its record in the
// index, pruning to the newest per bundle identifier, clearing and the total.

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "core/installer/installer_steps.hpp"
#include "core/installer/install_journal.hpp"
#include "core/text/iso8601.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::injectedError;
using installer::isOwnName;
using installer::isRealDirectory;
using installer::lastError;
using installer::pathComponent;
using installer::removeItem;
using installer::snapshotFolderOf;

namespace {

constexpr const char* kRemovingPrefix = ".removing-";

// Renames a snapshot folder to a hidden name of our own form in its
// bundle-id folder, so a removal cut short never leaves a half-deleted
// snapshot under its real name; recovery finishes such names. The folder
// itself when it cannot be renamed.
fs::path hideForRemoval(const fs::path& folder) {
    const fs::path hidden = folder.parent_path() / (kRemovingPrefix + text::makeUUIDString());
    if (installer::renameNoReplace(folder, hidden)) return folder;
    return hidden;
}

// "2026-12-19T04-05-06Z".
std::string snapshotStamp(Timestamp time) {
    std::string stamp = text::formatISO8601(time);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

}  // namespace

Expected<RollbackSnapshot, InstallerError> AtomicInstaller::moveExistingToBackup(const fs::path& existingAppURL,
                                                                                const std::string& bundleId,
                                                                                const std::string& sourceLabel) const {
    // Prepares the snapshot: its own folder under "Backups" and its record.
    // The move itself is the caller's, so that it can be an exchange.
    auto facts = installer::readBundle(existingAppURL);
    const std::string version = facts ? facts->version : "unknown";

    const Timestamp now = currentTimestamp();
    const fs::path owner = store_.backupsRootURL() / pathComponent(bundleId);
    std::error_code ec;
    fs::create_directories(owner, ec);
    if (ec || !isRealDirectory(owner)) {
        return unexpected(InstallerError::fileSystem("创建文件夹", owner, ec ? ec : std::make_error_code(std::errc::not_a_directory)));
    }
    const std::string base = pathComponent(version) + "-" + snapshotStamp(now);
    fs::path folder = owner / base;
    std::error_code made;
    // Under the index lock: recovery removes empty snapshot folders nothing
    // names only under that lock and while no journal exists, and this
    // install's journal already does.
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        for (int n = 2; ::mkdir(folder.c_str(), 0755) != 0; ++n) {
            if (errno != EEXIST || n > 1000) {
                made = lastError();
                return;
            }
            folder = owner / (base + "-" + std::to_string(n));
        }
    });
    if (made) return unexpected(InstallerError::fileSystem("创建文件夹", folder, made));

    RollbackSnapshot snapshot;
    snapshot.id = text::makeUUIDString();
    snapshot.bundleId = bundleId;
    snapshot.appBundleName = existingAppURL.filename().string();
    snapshot.version = version;
    if (facts) snapshot.build = facts->build;
    snapshot.createdAt = now;
    snapshot.backupPath = (folder / existingAppURL.filename()).string();
    snapshot.sourceLabel = sourceLabel;
    return snapshot;
}

Expected<void, InstallerError> AtomicInstaller::recordBackupSnapshot(const RollbackSnapshot& snapshot,
                                                                     int maxPerTool,
                                                                     installer::InstallJournal* journal,
                                                                     const installer::JournalEntry* entry) const {
    std::optional<InstallerError> failure;
    std::vector<fs::path> pruned;
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        BackupIndex index = store_.loadBackupIndex();
        // A recovery may record a snapshot a second time.
        std::erase_if(index.snapshots, [&](const RollbackSnapshot& s) { return s.id == snapshot.id; });
        index.snapshots.insert(index.snapshots.begin(), snapshot);
        const std::string key = text::lowercased(snapshot.bundleId);
        const std::size_t limit = static_cast<std::size_t>(std::max(maxPerTool, 1));
        std::set<std::string> prunedIds;
        std::vector<std::string> prunedPaths;
        std::size_t seen = 0;
        for (const auto& s : index.snapshots) {
            if (text::lowercased(s.bundleId) != key) continue;
            if (++seen > limit) {
                prunedIds.insert(s.id);
                prunedPaths.push_back(s.backupPath);
            }
        }
        std::erase_if(index.snapshots, [&](const RollbackSnapshot& s) { return prunedIds.count(s.id) > 0; });
        // A run killed after the write and before the removals leaves folders
        // the index no longer names: the journal names them for recovery.
        if (journal != nullptr && entry != nullptr && !prunedPaths.empty()) {
            installer::JournalEntry withPrune = *entry;
            withPrune.prunedPaths = prunedPaths;
            if (std::error_code appended = journal->append(withPrune)) {
                failure = InstallerError::fileSystem("写入", journal->path(), appended);
                return;
            }
        }
        if (injectedFailure(InstallerStep::indexWrite)) {
            failure = InstallerError::fromStore(
                StoreError{StoreError::Kind::fileSystem, store_.backupIndexURL(), "写入", injectedError(), {}});
            return;
        }
        if (auto written = store_.writeJSONAtomically(index, store_.backupIndexURL()); !written) {
            failure = InstallerError::fromStore(written.error());
            return;
        }
        // Only once the index no longer names them, so a failed write never
        // leaves entries without their bundles.
        for (const auto& p : prunedPaths) {
            if (auto folder = snapshotFolderOf(store_.backupsRootURL(), p)) pruned.push_back(hideForRemoval(*folder));
        }
    });
    for (const auto& folder : pruned) {
        removeItem(folder);
        faultPoint("prune");
    }
    if (failure) return unexpected(std::move(*failure));
    return {};
}

Expected<void, InstallerError> AtomicInstaller::clearBackups(const std::optional<std::string>& forBundleId) const {
    std::optional<InstallerError> failure;
    std::vector<fs::path> removable;
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        BackupIndex index = store_.loadBackupIndex();
        std::vector<RollbackSnapshot> targets;
        std::vector<RollbackSnapshot> kept;
        const std::optional<std::string> key = forBundleId ? std::optional(text::lowercased(*forBundleId)) : std::nullopt;
        for (auto& s : index.snapshots) {
            if (!key || text::lowercased(s.bundleId) == *key) {
                targets.push_back(std::move(s));
            } else {
                kept.push_back(std::move(s));
            }
        }
        index.snapshots = std::move(kept);
        // A journal names the folders until they are hidden for removal, so
        // a run killed after the index write has them removed by recovery
        // rather than left with no entry. Without one, the clear still runs.
        std::optional<installer::InstallJournal> journal;
        if (!targets.empty()) {
            std::error_code ec;
            fs::create_directories(store_.cacheRootURL(), ec);
            if (auto created = installer::InstallJournal::create(store_.cacheRootURL(), text::makeUUIDString())) {
                installer::JournalEntry entry;
                for (const auto& s : targets) entry.prunedPaths.push_back(s.backupPath);
                if (!created->append(entry)) journal.emplace(std::move(*created));
                else created->discard();
            }
        }
        if (auto written = store_.writeJSONAtomically(index, store_.backupIndexURL()); !written) {
            failure = InstallerError::fromStore(written.error());
            if (journal) journal->discard();
            return;
        }
        faultPoint("clear-backups");
        for (const auto& s : targets) {
            if (auto folder = snapshotFolderOf(store_.backupsRootURL(), s.backupPath)) {
                removable.push_back(hideForRemoval(*folder));
            }
        }
        if (journal) journal->discard();
    });
    for (const auto& folder : removable) {
        removeItem(folder);
        faultPoint("clear-backups");
    }
    if (failure) return unexpected(std::move(*failure));
    return {};
}

void AtomicInstaller::removeSnapshotFolder(const fs::path& folder) const { removeItem(hideForRemoval(folder)); }

void AtomicInstaller::finishSnapshotRemovals() const {
    const fs::path root = store_.backupsRootURL();
    const auto ownerFolders = [&] {
        std::vector<fs::path> owners;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            if (isRealDirectory(it->path())) owners.push_back(it->path());
        }
        return owners;
    };
    // Removals a killed run began.
    for (const auto& owner : ownerFolders()) {
        std::error_code ec;
        for (fs::directory_iterator it(owner, ec), end; !ec && it != end; it.increment(ec)) {
            if (isOwnName(it->path().filename().string(), kRemovingPrefix)) removeItem(it->path());
        }
    }
    // Empty snapshot folders that nothing names: left by a run killed between
    // making the folder and its journal line. Only while no journal exists
    // (a live install makes its folder under this lock after its journal).
    std::vector<fs::path> empty;
    for (const auto& owner : ownerFolders()) {
        std::error_code ec;
        for (fs::directory_iterator it(owner, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path& folder = it->path();
            std::error_code emptyError;
            if (folder.filename().string().front() != '.' && isRealDirectory(folder) &&
                fs::is_empty(folder, emptyError) && !emptyError) {
                empty.push_back(folder);
            }
        }
    }
    if (empty.empty()) return;
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        std::error_code ec;
        for (fs::directory_iterator it(store_.cacheRootURL(), ec), end; !ec && it != end; it.increment(ec)) {
            if (installer::InstallJournal::isJournalName(it->path().filename().string())) return;
        }
        auto read = store_.readJSON<BackupIndex>(store_.backupIndexURL());
        if (!read) return;  // an unreadable index names what it names: judge nothing
        std::set<fs::path> named;
        if (read->has_value()) {
            for (const auto& s : (*read)->snapshots) {
                if (auto folder = snapshotFolderOf(root, s.backupPath)) named.insert(*folder);
            }
        }
        for (const auto& folder : empty) {
            if (!named.count(folder)) ::rmdir(folder.c_str());  // only ever succeeds on an empty folder
        }
    });
}

std::int64_t AtomicInstaller::totalBackupBytes() const {
    std::int64_t total = 0;
    for (const auto& s : store_.loadBackupIndex().snapshots) {
        if (s.sizeBytes > 0 && total > INT64_MAX - s.sizeBytes) return INT64_MAX;
        total += s.sizeBytes;
    }
    return total;
}

}  // namespace orvane
