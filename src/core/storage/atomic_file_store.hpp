#pragma once
// The per-user data directory: where it lies, what it holds, loads that never
// fail, atomic JSON writes and the capped audit append.
//
// Layout under baseDirectory: "preferences.json", "backups-index.json",
// "audit-log.json", and the folders "Backups" and "Cache".
//
// Threads: any thread; the store holds no mutable state. Read-modify-write
// cycles of one document (appendAudit here, the backup-index updates of the
// installer) go through withDocumentLock(), which serialises them within the
// process (mutex) and across processes (flock on a lock file in the data
// directory), so the CLI and the desktop app side by side lose no entry.
//
// Nothing the user had is lost: before the first write over an existing
// preferences, audit-log or backup-index file that cannot be read or decoded,
// that file is moved aside as "<name>.unreadable-<UTC stamp>".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/expected.hpp"
#include "core/json/json_codec.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/backup_index.hpp"
#include "core/models/preferences.hpp"

namespace orvane {

struct StoreError {
    enum class Kind { fileSystem, encoding, decoding, linkedFolder };
    Kind kind = Kind::fileSystem;
    std::filesystem::path path;  // the document or folder asked for, never a hidden temporary file
    std::string operation;       // for fileSystem: what was being done ("写入", "替换", ...)
    std::error_code code;        // for fileSystem and linkedFolder
    // For encoding and decoding: the JSON layer's description; for fileSystem,
    // when set, the reason in place of the code's.
    std::string detail;

    std::string description() const;
};

class AtomicFileStore {
public:
    // Uses `baseDirectory` unchanged. Touches nothing on disk.
    explicit AtomicFileStore(std::filesystem::path baseDirectory);
    // The default data directory ($XDG_DATA_HOME/OrvaneTools, else
    // ~/.local/share/OrvaneTools), or why there is none (no home folder).
    static Expected<AtomicFileStore, std::string> makeDefault();

    const std::filesystem::path& baseDirectory() const { return baseDirectory_; }
    std::filesystem::path preferencesURL() const { return baseDirectory_ / "preferences.json"; }
    std::filesystem::path backupIndexURL() const { return baseDirectory_ / "backups-index.json"; }
    std::filesystem::path auditLogURL() const { return baseDirectory_ / "audit-log.json"; }
    std::filesystem::path backupsRootURL() const { return baseDirectory_ / "Backups"; }
    std::filesystem::path cacheRootURL() const { return baseDirectory_ / "Cache"; }

    // Creates the data directory, "Backups" and "Cache", in that order; the
    // first failure is returned and the later folders are not attempted.
    Expected<void, StoreError> ensureDirectories() const;

    // Never fail: a missing, unreadable or undecodable file gives the default.
    AppPreferences loadPreferences() const;
    BackupIndex loadBackupIndex() const;
    // The newest `maxEntries` entries; every entry on file is still checked,
    // so one bad entry makes the whole log unreadable. Running out of memory
    // while reading counts as unreadable too.
    AuditLog loadAuditLog(std::size_t maxEntries = std::numeric_limits<std::size_t>::max()) const;

    Expected<void, StoreError> savePreferences(const AppPreferences& preferences) const;
    Expected<void, StoreError> saveBackupIndex(const BackupIndex& index) const;

    // nullopt when no file is there; a read or decode failure is an error.
    template <class T>
    Expected<std::optional<T>, StoreError> readJSON(const std::filesystem::path& url) const;

    // Encodes `value` and swaps it in atomically: parent folder created, hidden
    // temporary file "."+name+"."+UUID+".tmp" written and fsynced, renamed over
    // the target, folder fsynced. On any failure the temporary file is removed
    // and the error names `url`. A link at `url` is written through: the
    // temporary file goes beside the link's final target and replaces it, and
    // the link stays. A dangling link or a loop of links fails the write and
    // changes nothing.
    template <class T>
    Expected<void, StoreError> writeJSONAtomically(const T& value, const std::filesystem::path& url) const;

    // Inserts `entry` first, keeps the first `maxEntries` and writes the log
    // back, under the document lock; only the entries that stay are ever held.
    // Never fails: errors are dropped, and running out of memory while reading
    // drops the entry and leaves the log as it was.
    void appendAudit(const AuditEntry& entry, std::size_t maxEntries) const;

    // Runs `body` while holding the lock of the document at `url` (in-process
    // mutex plus flock on "."+name+".lock" beside it, never through a link).
    // Blocks until the lock is free; after 30 s of waiting on another process
    // it runs unlocked rather than hang. Not re-entrant for the same document.
    // A document updated under its lock is only ever written under it, so
    // once the lock is held the temporary files of that document's own form
    // (left by a killed write) are removed before `body` runs.
    void withDocumentLock(const std::filesystem::path& url, const std::function<void()>& body) const;
    // Runs `body` holding the lock "."+name+".lock" inside `folder` (made when
    // missing), as withDocumentLock() does but with no document to tidy. The
    // folder itself is opened without following a link: a link at `folder`,
    // or anything else that is no folder, is refused (`linkedFolder` or a file
    // error) before anything is made, and `body` does not run.
    Expected<void, StoreError> withLockInFolder(const std::filesystem::path& folder, const std::string& name,
                                                const std::function<void()>& body) const;

private:
    Expected<std::string, StoreError> readFile(const std::filesystem::path& url) const;
    // nullopt for a missing, unreadable or undecodable log; std::bad_alloc passes.
    std::optional<AuditLog> readAuditEntries(std::size_t maxEntries) const;
    Expected<void, StoreError> writeBytesAtomically(const std::string& bytes, const std::filesystem::path& url) const;
    // Moves an existing, unreadable own document aside before it is
    // overwritten; `target` is where `url` leads when it is a link.
    Expected<void, StoreError> preserveUnreadable(const std::filesystem::path& url,
                                                  const std::filesystem::path& target) const;
    bool isReadableDocument(const std::filesystem::path& url, const std::string& bytes) const;
    void removeLeftoverTemporaries(const std::filesystem::path& url) const;

    std::filesystem::path baseDirectory_;
};

}  // namespace orvane

#include "core/storage/atomic_file_store_impl.hpp"
