#pragma once
// The journal of one replacement, "Cache/install-<UUID>.journal": what it is
// about to do, written before it touches the disk, so a run that was killed
// can be completed or undone later. The journal is append-only (one JSON
// object per line, each flushed); a torn last line is ignored. The install
// holds an flock on the journal while it runs, which is how recovery tells a
// live install from a dead one.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/expected.hpp"
#include "core/models/backup_index.hpp"
#include "core/platform/unique_fd.hpp"

namespace orvane::installer {

struct JournalEntry {
    std::string stagePath;
    std::string targetPath;
    // From here on only once the stage copy is complete and an old bundle is
    // about to leave the target.
    std::optional<std::int64_t> stageDevice;
    std::optional<std::int64_t> stageInode;
    std::optional<RollbackSnapshot> snapshot;  // what the index gains; backupPath inside its folder
    std::optional<std::int64_t> maxBackups;
    // Written just before the index drops these snapshots (pruning): their
    // folders go once it has, so a run killed in between leaves the names.
    std::vector<std::string> prunedPaths;
};

class InstallJournal {
public:
    // A new, locked journal in `cacheRoot`.
    static Expected<InstallJournal, std::error_code> create(const std::filesystem::path& cacheRoot,
                                                            const std::string& uuid);
    // Takes over the journal of a dead install; nullopt while its install
    // still runs (or when the file is gone).
    static std::optional<InstallJournal> claim(const std::filesystem::path& file);
    // "install-" + UUID + ".journal", the UUID in our own form.
    static bool isJournalName(const std::string& name);

    std::error_code append(const JournalEntry& entry);
    // Every complete, readable entry, in order.
    std::vector<JournalEntry> entries() const;
    // The file has nothing in it yet.
    bool isEmpty() const;
    // Removes the file, then lets go of the lock.
    void discard();
    // Lets go of the lock and keeps the file for a later recovery.
    void release() { fd_.reset(); }

    const std::filesystem::path& path() const { return path_; }

private:
    InstallJournal(std::filesystem::path path, platform::UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

    std::filesystem::path path_;
    platform::UniqueFd fd_;
};

}  // namespace orvane::installer
