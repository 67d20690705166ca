#include "core/storage/atomic_file_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "core/base/fault_point.hpp"
#include "core/base/system_error_text.hpp"
#include "core/platform/data_directory.hpp"
#include "core/platform/file_reading.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Own documents are small; anything bigger is not ours to load into memory.
constexpr std::size_t kMaxDocumentBytes = 64 * 1024 * 1024;
constexpr auto kLockPatience = std::chrono::seconds(30);
// As many links as the kernel follows in one path before it reports a loop.
constexpr int kMaxLinkHops = 40;

// Must be called right after the failing call: any later one, even the close or unlink in a
// destructor, may change errno.
std::error_code lastError() { return {errno, std::generic_category()}; }

StoreError fileError(const fs::path& path, const char* operation, std::error_code code) {
    return StoreError{StoreError::Kind::fileSystem, path, operation, code, {}};
}

// write may take fewer bytes than asked, so this loops until nothing is left and repeats a call
// that a signal interrupted. On false, errno still holds the reason for lastError().
bool writeAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is an entry in the folder, so it is the folder that must be synced for it to survive a
// power loss. Failure is ignored, as the new file is already in place by then.
void syncFolder(const fs::path& folder) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

// Where a write to `url` lands. A link is followed to its final target and the
// target replaced there, so a file kept in a dotfiles folder stays linked. A
// dangling link or a loop fails the write rather than put a file somewhere
// the user did not choose.
Expected<fs::path, StoreError> writeTarget(const fs::path& url) {
    fs::path current = url;
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(current, ec);
        if (status.type() == fs::file_type::not_found && hops > 0) {
            return unexpected(fileError(url, "写入", std::make_error_code(std::errc::no_such_file_or_directory)));
        }
        if (status.type() != fs::file_type::symlink) return current;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec) return unexpected(fileError(url, "写入", ec));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return unexpected(fileError(url, "写入", std::make_error_code(std::errc::too_many_symbolic_link_levels)));
}

// "20261218T223000Z": an ISO-8601 basic stamp, safe in file names.
std::string fileStamp() {
    std::string iso = text::formatISO8601(currentTimestamp());
    std::string out;
    for (char c : iso) {
        if (c != '-' && c != ':') out += c;
    }
    return out;
}

// One mutex per normalised path, so "a/./b.json" and "a/b.json" share one; links are not resolved.
// The reference stays valid after `guard` is released because map nodes do not move and entries
// are never erased.
std::mutex& documentMutex(const fs::path& url) {
    static std::mutex guard;
    static std::map<std::string, std::mutex> mutexes;
    std::lock_guard lock(guard);
    return mutexes[url.lexically_normal().string()];
}

}  // namespace

std::string StoreError::description() const {
    switch (kind) {
        case Kind::fileSystem:
            return operation + "“" + path.string() + "”失败：" + (detail.empty() ? errorCodeText(code) : detail);
        case Kind::encoding:
            return "无法写入“" + path.string() + "”：" + detail;
        case Kind::decoding:
            return "无法读取“" + path.string() + "”：" + detail;
        case Kind::linkedFolder:
            return "“" + path.string() + "”是指向别处的链接，不是文件夹，已拒绝在其中加锁";
    }
    return detail;
}

AtomicFileStore::AtomicFileStore(fs::path baseDirectory) : baseDirectory_(std::move(baseDirectory)) {}

Expected<AtomicFileStore, std::string> AtomicFileStore::makeDefault() {
    auto dir = platform::defaultDataDirectory();
    if (!dir) return unexpected(dir.error());
    return AtomicFileStore(*dir);
}

Expected<void, StoreError> AtomicFileStore::ensureDirectories() const {
    for (const fs::path& dir : {baseDirectory_, backupsRootURL(), cacheRootURL()}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) return unexpected(fileError(dir, "创建文件夹", ec));
    }
    return {};
}

AppPreferences AtomicFileStore::loadPreferences() const {
    auto read = readJSON<AppPreferences>(preferencesURL());
    if (read && read->has_value()) return std::move(**read);
    return AppPreferences::defaults();
}

BackupIndex AtomicFileStore::loadBackupIndex() const {
    auto read = readJSON<BackupIndex>(backupIndexURL());
    if (read && read->has_value()) return std::move(**read);
    return BackupIndex::empty();
}

// A missing, an unreadable and an undecodable log all give nullopt; running out of memory is an
// exception instead, and the two callers treat it differently.
std::optional<AuditLog> AtomicFileStore::readAuditEntries(std::size_t maxEntries) const {
    std::error_code ec;
    if (!fs::exists(auditLogURL(), ec)) return std::nullopt;
    auto bytes = readFile(auditLogURL());
    if (!bytes) return std::nullopt;
    auto log = json::readArrayDocument<AuditEntry>(*bytes, maxEntries);
    if (!log) return std::nullopt;
    return std::move(*log);
}

AuditLog AtomicFileStore::loadAuditLog(std::size_t maxEntries) const {
    try {
        if (auto log = readAuditEntries(maxEntries)) return std::move(*log);
    } catch (const std::bad_alloc&) {
    }
    return {};
}

Expected<void, StoreError> AtomicFileStore::savePreferences(const AppPreferences& preferences) const {
    return writeJSONAtomically(preferences, preferencesURL());
}

Expected<void, StoreError> AtomicFileStore::saveBackupIndex(const BackupIndex& index) const {
    return writeJSONAtomically(index, backupIndexURL());
}

// The write inside goes through preserveUnreadable, which is what moves a damaged log aside before
// the new one takes its name.
void AtomicFileStore::appendAudit(const AuditEntry& entry, std::size_t maxEntries) const {
    try {
        withDocumentLock(auditLogURL(), [&] {
            // A log that cannot be read starts anew (it is moved aside first);
            // one whose reading runs out of memory throws, and stays.
            AuditLog log = readAuditEntries(maxEntries == 0 ? 0 : maxEntries - 1).value_or(AuditLog{});
            // The log was read with room for one more: with maxEntries 100 at most 99 old entries
            // come back and this makes 100. With 0 nothing is inserted and an empty log is
            // written; the test for 0 above keeps the subtraction from wrapping round.
            if (maxEntries > 0) log.insert(log.begin(), entry);
            (void)writeJSONAtomically(log, auditLogURL());  // an action never depends on its audit line
        });
    } catch (const std::exception&) {
    }
}

namespace {

// An flock on the lock file `lockName` in the folder `folder` (AT_FDCWD for a
// path name), held until the value goes; `locked` is false when the file could
// not be opened or the lock did not come within the patience.
struct HeldLockFile {
    platform::UniqueFd fd;
    bool locked = false;

    HeldLockFile(int folder, const std::string& lockName) {
        // Never through a link: one planted under our lock name (dangling or
        // not) would make us create or lock a file elsewhere. Such a link is
        // ours to replace.
        constexpr int kLockFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        fd.reset(::openat(folder, lockName.c_str(), kLockFlags, 0666));
        if (!fd.valid() && errno == ELOOP && ::unlinkat(folder, lockName.c_str(), 0) == 0) {
            fd.reset(::openat(folder, lockName.c_str(), kLockFlags | O_EXCL, 0666));
        }
        if (!fd.valid()) return;
        const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
        while (!(locked = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)) {
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~HeldLockFile() {
        if (locked) ::flock(fd.get(), LOCK_UN);
    }
    HeldLockFile(const HeldLockFile&) = delete;
    HeldLockFile& operator=(const HeldLockFile&) = delete;
};

}  // namespace

void AtomicFileStore::withDocumentLock(const fs::path& url, const std::function<void()>& body) const {
    std::lock_guard inProcess(documentMutex(url));
    std::error_code ec;
    fs::create_directories(url.parent_path(), ec);
    const HeldLockFile lock(AT_FDCWD, (url.parent_path() / ("." + url.filename().string() + ".lock")).string());
    if (lock.locked) removeLeftoverTemporaries(url);
    body();
}

Expected<void, StoreError> AtomicFileStore::withLockInFolder(const fs::path& folder, const std::string& name,
                                                             const std::function<void()>& body) const {
    std::lock_guard inProcess(documentMutex(folder / name));
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The folder by its own name, not what a link there points to: the lock
    // file would otherwise be made in some other folder.
    platform::UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!opened.valid()) {
        const std::error_code why = lastError();
        struct stat info {};
        if (::lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return unexpected(StoreError{StoreError::Kind::linkedFolder, folder, "加锁", why, {}});
        }
        return unexpected(fileError(folder, "加锁", why));
    }
    const HeldLockFile lock(opened.get(), "." + name + ".lock");
    body();
    return {};
}

void AtomicFileStore::removeLeftoverTemporaries(const fs::path& url) const {
    // Every write of a locked document happens under its lock, so while we
    // hold it a temporary file of its own form belongs to a writer that died.
    const std::string prefix = "." + url.filename().string() + ".";
    constexpr std::string_view kSuffix = ".tmp";
    std::error_code ec;
    for (fs::directory_iterator it(url.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 36 + kSuffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(kSuffix)) {
            continue;
        }
        if (!text::isUUIDString(std::string_view(name).substr(prefix.size(), 36))) continue;
        ::unlink(it->path().c_str());  // never a folder: unlink removes files and links only
    }
}

Expected<std::string, StoreError> AtomicFileStore::readFile(const fs::path& url) const {
    auto bytes = platform::readRegularFile(url, kMaxDocumentBytes);
    if (bytes) return std::move(bytes).value();
    switch (bytes.error().kind) {
        case platform::FileReadError::Kind::system:
            return unexpected(fileError(url, "读取", {bytes.error().errorNumber, std::generic_category()}));
        case platform::FileReadError::Kind::notRegularFile: {
            StoreError error = fileError(url, "读取", std::make_error_code(std::errc::invalid_argument));
            error.detail = "不是普通文件";
            return unexpected(std::move(error));
        }
        case platform::FileReadError::Kind::tooLarge:
            return unexpected(fileError(url, "读取", std::make_error_code(std::errc::file_too_large)));
    }
    return unexpected(fileError(url, "读取", std::make_error_code(std::errc::io_error)));
}

// Paths are compared as written, so only a URL spelled like the store's own getters is decoded;
// any other counts as readable. The audit log is asked for 0 entries, since only the success of
// the reading matters here.
bool AtomicFileStore::isReadableDocument(const fs::path& url, const std::string& bytes) const {
    if (url == preferencesURL()) return json::decodeDocument<AppPreferences>(bytes).hasValue();
    if (url == backupIndexURL()) return json::decodeDocument<BackupIndex>(bytes).hasValue();
    if (url == auditLogURL()) return json::readArrayDocument<AuditEntry>(bytes, 0).hasValue();
    return true;
}

Expected<void, StoreError> AtomicFileStore::preserveUnreadable(const fs::path& url, const fs::path& target) const {
    if (url != preferencesURL() && url != backupIndexURL() && url != auditLogURL()) return {};
    std::error_code ec;
    auto status = fs::symlink_status(target, ec);
    if (ec || !fs::is_regular_file(status)) return {};
    // An empty file holds nothing to keep.
    if (fs::file_size(target, ec) == 0 && !ec) return {};
    auto bytes = readFile(target);
    if (bytes && isReadableDocument(url, *bytes)) return {};
    const std::string base = target.filename().string() + ".unreadable-" + fileStamp();
    fs::path aside = target.parent_path() / base;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = target.parent_path() / (base + "-" + std::to_string(n));
    }
    fs::rename(target, aside, ec);
    // Overwriting what could not be kept would lose it: better to fail the write.
    if (ec) return unexpected(fileError(url, "保留无法读取的文件", ec));
    return {};
}

Expected<void, StoreError> AtomicFileStore::writeBytesAtomically(const std::string& bytes, const fs::path& url) const {
    auto resolved = writeTarget(url.has_parent_path() ? url : fs::path(".") / url);
    if (!resolved) return unexpected(resolved.error());
    const fs::path& target = *resolved;
    const fs::path folder = target.parent_path();
    const fs::path temporary = folder / ("." + target.filename().string() + "." + text::makeUUIDString() + ".tmp");

    // Failures name the document asked for: the hidden temporary file is ours, not the user's.
    platform::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return unexpected(fileError(url, "写入", lastError()));
    struct RemoveUnlessKept {
        const fs::path& path;
        bool keep = false;
        ~RemoveUnlessKept() {
            if (!keep) ::unlink(path.c_str());
        }
    } cleanup{temporary};

    if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0) return unexpected(fileError(url, "写入", lastError()));
    if (::close(fd.release()) != 0) return unexpected(fileError(url, "写入", lastError()));

    // The backup index's write is a kill point of the installer's tests.
    const bool index = url == backupIndexURL();
    if (index) faultPoint("index-write");
    if (auto kept = preserveUnreadable(url, target); !kept) return kept;
    if (::rename(temporary.c_str(), target.c_str()) != 0) return unexpected(fileError(url, "替换", lastError()));
    cleanup.keep = true;
    syncFolder(folder);
    if (index) faultPoint("index-write");
    return {};
}

}  // namespace orvane
