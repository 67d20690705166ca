/*
 * Stores journal entries as JSON lines and guards the file with an flock that lives as long as the
 * open descriptor. An installing run enters through create() and calls append() ahead of the step
 * an entry describes; recovery enters through claim() and acts on the last of entries(). Both ways
 * in take the lock first and only then compare the locked file with the path, since a lock on an
 * unlinked file keeps nobody out. The lock ends with discard(), which also removes the file, or
 * with release(), which keeps it.
 */
#include "core/installer/install_journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/fault_point.hpp"
#include "core/json/json_document.hpp"
#include "core/platform/file_reading.hpp"
#include "core/text/uuid.hpp"

namespace orvane {
namespace json {

template <>
struct JsonCodec<installer::JournalEntry> {
    static installer::JournalEntry decode(const Json& value, const Path& path) {
        ObjectReader r(value, path);
        installer::JournalEntry e;
        e.stagePath = r.string("stagePath");
        e.targetPath = r.string("targetPath");
        e.stageDevice = r.optionalInt64("stageDevice");
        e.stageInode = r.optionalInt64("stageInode");
        e.snapshot = r.optional("snapshot", [](const Json& v, const Path& p) {
            return JsonCodec<RollbackSnapshot>::decode(v, p);
        });
        e.maxBackups = r.optionalInt64("maxBackups");
        // Without the key the vector stays empty, which matches encode() leaving an empty list
        // out.
        if (r.find("prunedPaths") != nullptr) e.prunedPaths = r.required("prunedPaths", readArrayOf<std::string>);
        return e;
    }
    static Json encode(const installer::JournalEntry& e) {
        ObjectWriter w;
        // Written even when empty: recoverJournal() takes an empty stagePath together with
        // prunedPaths for a clearing of backups rather than a replacement.
        w.set("stagePath", e.stagePath);
        w.set("targetPath", e.targetPath);
        w.set("stageDevice", e.stageDevice);
        w.set("stageInode", e.stageInode);
        if (e.snapshot) w.set("snapshot", JsonCodec<RollbackSnapshot>::encode(*e.snapshot));
        w.set("maxBackups", e.maxBackups);
        if (!e.prunedPaths.empty()) w.set("prunedPaths", encodeArray(e.prunedPaths));
        return w.take();
    }
};

}  // namespace json

namespace installer {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxJournalBytes = 1024 * 1024;
constexpr std::string_view kPrefix = "install-";
constexpr std::string_view kSuffix = ".journal";

// Device and inode together identify a file; an inode number alone may repeat on another device.
// lstat does not follow a link now at `path`, so such a link compares as a different file. A
// failed stat, as when the name is gone, counts as not the same.
bool sameFile(int fd, const fs::path& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

}  // namespace

bool InstallJournal::isJournalName(const std::string& name) {
    // The exact length, 8 + 36 + 8 = 52, is tested first, so the substr below stays in range and
    // the prefix and suffix cannot overlap.
    return name.size() == kPrefix.size() + 36 + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix) &&
           text::isUUIDString(std::string_view(name).substr(kPrefix.size(), 36));
}

Expected<InstallJournal, std::error_code> InstallJournal::create(const fs::path& cacheRoot, const std::string& uuid) {
    const fs::path path = cacheRoot / (std::string(kPrefix) + uuid + std::string(kSuffix));
    // O_EXCL makes an existing name fail with EEXIST, so two runs can never share one journal.
    platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return unexpected(std::error_code(errno, std::generic_category()));
    while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return unexpected(std::error_code(errno, std::generic_category()));
    }
    // A recovery may have taken the fresh, empty file for a dead one between
    // the open and the lock and removed it.
    if (!sameFile(fd.get(), path)) return unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
    return InstallJournal(path, std::move(fd));
}

std::optional<InstallJournal> InstallJournal::claim(const fs::path& file) {
    platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return std::nullopt;
    // LOCK_NB returns at once when a live install holds the lock, so recovery skips that journal
    // instead of waiting for the install to end.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return std::nullopt;
    // The holder may have called discard() between the open and the lock. The lock then succeeds
    // on an unlinked file, and this check is what notices.
    if (!sameFile(fd.get(), file)) return std::nullopt;
    return InstallJournal(file, std::move(fd));
}

std::error_code InstallJournal::append(const JournalEntry& entry) {
    auto encoded = json::encodeDocument(entry);
    if (!encoded) return std::make_error_code(std::errc::invalid_argument);
    // The writer's line breaks are all between tokens (inside strings they are
    // escaped), so dropping them leaves the same document on one line.
    std::string line;
    for (char c : *encoded) {
        if (c != '\n') line += c;
    }
    // The line break goes last, so a write cut short leaves a line without an end, which entries()
    // drops.
    line += '\n';
    if (::lseek(fd_.get(), 0, SEEK_END) < 0) return {errno, std::generic_category()};
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        // write() may take only part of the line: if 200 of 300 bytes go out, `p` moves on by 200
        // and the loop writes the remaining 100.
        ssize_t n = ::write(fd_.get(), p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {errno, std::generic_category()};
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Success is reported only after the flush, so the caller can start changing the disk knowing
    // the entry was handed to storage first.
    if (::fsync(fd_.get()) != 0) return {errno, std::generic_category()};
    faultPoint("journal-append");
    return {};
}

std::vector<JournalEntry> InstallJournal::entries() const {
    std::vector<JournalEntry> out;
    auto bytes = platform::readRegularFile(path_, kMaxJournalBytes);
    if (!bytes) return out;
    std::string_view rest = *bytes;
    while (true) {
        const auto end = rest.find('\n');
        if (end == std::string_view::npos) break;  // a torn last line
        auto entry = json::decodeDocument<JournalEntry>(rest.substr(0, end));
        // A complete line that does not decode is skipped without ending the loop: of three lines
        // with a bad second one, two entries come back and the last is still the third line.
        if (entry) out.push_back(std::move(*entry));
        rest.remove_prefix(end + 1);
    }
    return out;
}

bool InstallJournal::isEmpty() const {
    struct stat info {};
    // A failed fstat answers false, so an error is not mistaken for an empty journal.
    return ::fstat(fd_.get(), &info) == 0 && info.st_size == 0;
}

// The order matters: the name goes while the lock is still held, so a claim() that opened the file
// earlier gets the lock only once the path is gone, and its sameFile() check refuses. Unlocking
// first would let it take over a journal that is then removed under it.
void InstallJournal::discard() {
    ::unlink(path_.c_str());
    fd_.reset();
}

}  // namespace installer
}  // namespace orvane
