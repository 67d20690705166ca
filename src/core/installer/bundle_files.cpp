#include "core/base/fault_point.hpp"
#include "core/installer/bundle_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/platform/archive/libarchive_extractor.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/text/uuid.hpp"

namespace orvane::installer {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// Calls `visit(listing, entry)` for each entry of `folder` but "." and "..",
// until it returns false. O_NOFOLLOW: a folder swapped for a link meanwhile is
// not entered. A folder that cannot be opened is passed over.
template <class Visit>
void forEachEntry(const std::string& folder, Visit visit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    DIR* listing = ::fdopendir(fd);
    if (listing == nullptr) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
        if (!visit(listing, *entry)) break;
    }
    ::closedir(listing);
}

}  // namespace

std::string pathComponent(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (out.empty() || out == "." || out == "..") return "_";
    return out;
}

bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

bool isRealDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory && !ec;
}

std::int64_t itemSize(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return 0;
    if (!S_ISDIR(info.st_mode)) return S_ISREG(info.st_mode) || S_ISLNK(info.st_mode) ? info.st_size : 0;
    std::int64_t total = 0;
    bool saturated = false;
    // Folders still to read: a list, so no depth of nesting exhausts the stack
    // or the descriptors.
    std::vector<std::string> pending{path.string()};
    while (!pending.empty() && !saturated) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        forEachEntry(folder, [&](DIR* listing, const dirent& entry) {
            if (::fstatat(::dirfd(listing), entry.d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
            if (S_ISDIR(info.st_mode)) {
                pending.push_back(folder + "/" + entry.d_name);
            } else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
                if (total > INT64_MAX - info.st_size) {
                    saturated = true;
                    return false;
                }
                total += info.st_size;
            }
            return true;
        });
    }
    return saturated ? INT64_MAX : total;
}

void removeItem(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (!ec) return;
    // A folder without write or search permission for us (a copy of a
    // read-only or mode-000 folder) blocks the removal: the owner gets them
    // back on every folder of the tree, never through a link, and it is tried
    // again.
    std::vector<std::string> pending{path.string()};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        struct stat info {};
        if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if ((info.st_mode & S_IRWXU) != S_IRWXU) ::chmod(folder.c_str(), (info.st_mode & 07777) | S_IRWXU);
        forEachEntry(folder, [&](DIR*, const dirent& entry) {
            if (entry.d_type == DT_DIR || entry.d_type == DT_UNKNOWN) pending.push_back(folder + "/" + entry.d_name);
            return true;
        });
    }
    fs::remove_all(path, ec);
}

namespace {

constexpr std::size_t kCopyBlockBytes = 1024 * 1024;

// A full disk or quota, whichever way the kernel says it.
std::error_code writeError(int error) {
    if (error == ENOSPC || error == EDQUOT) return std::make_error_code(std::errc::no_space_on_device);
    return {error, std::generic_category()};
}

std::error_code copyFile(const fs::path& from, const fs::path& to, mode_t mode) {
    platform::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!in.valid()) return lastError();
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return lastError();
    if (!S_ISREG(info.st_mode)) return std::make_error_code(std::errc::not_supported);
    platform::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid()) return writeError(errno);
    if (std::error_code copied = copyFileContents(in.get(), out.get())) return copied;
    if (::fchmod(out.get(), mode & 07777) != 0) return lastError();
    if (::close(out.release()) != 0) return writeError(errno);
    return {};
}

struct PendingFolder {
    fs::path from;
    fs::path to;
};

struct FolderMode {
    fs::path path;
    mode_t mode;
};

}  // namespace

std::error_code copyFileContents(int from, int to) {
    // In the kernel where it can (a reflink on file systems that share
    // blocks), else through one buffer. A short write is retried, so it ends
    // in the error that stopped it (a full disk reads as one).
    bool kernelCopy = true;
    std::vector<char> buffer;
    while (true) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kCopyBlockBytes * 64, 0);
            if (n > 0) continue;
            if (n == 0) return {};
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF) {
                return writeError(errno);
            }
            kernelCopy = false;
            buffer.resize(kCopyBlockBytes);
        }
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return lastError();
        }
        if (got == 0) return {};
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            const ssize_t put = ::write(to, p, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                return writeError(errno);
            }
            if (put == 0) return std::make_error_code(std::errc::no_space_on_device);
            p += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

std::error_code copyItem(const fs::path& from, const fs::path& to, const char* faultPointName) {
    if (itemExists(to)) return std::make_error_code(std::errc::file_exists);
    std::vector<PendingFolder> pending;
    // Folders are made writable for the copy and get their own mode once
    // their contents are in, deepest first, so a read-only or mode-000
    // folder in the source never stops the copy half-way in a state we
    // cannot remove.
    std::vector<FolderMode> modes;
    const auto copyOne = [&](const fs::path& source, const fs::path& destination) -> std::error_code {
        struct stat info {};
        if (::lstat(source.c_str(), &info) != 0) return lastError();
        if (S_ISLNK(info.st_mode)) {
            std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
            const ssize_t n = ::readlink(source.c_str(), target.data(), target.size());
            if (n < 0) return lastError();
            if (static_cast<std::size_t>(n) >= target.size()) return std::make_error_code(std::errc::filename_too_long);
            if (::symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), destination.c_str()) != 0) {
                return writeError(errno);
            }
            return {};
        }
        if (S_ISREG(info.st_mode)) {
            std::error_code copied = copyFile(source, destination, info.st_mode);
            if (!copied && faultPointName != nullptr) faultPoint(faultPointName);
            return copied;
        }
        if (S_ISDIR(info.st_mode)) {
            if (::mkdir(destination.c_str(), 0700) != 0) return writeError(errno);
            modes.push_back({destination, info.st_mode});
            pending.push_back({source, destination});
            return {};
        }
        return std::make_error_code(std::errc::not_supported);  // devices, FIFOs, sockets
    };
    std::error_code failed = copyOne(from, to);
    while (!failed && !pending.empty()) {
        const PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        platform::UniqueFd fd(::open(folder.from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        DIR* listing = fd.valid() ? ::fdopendir(fd.get()) : nullptr;
        if (listing == nullptr) {
            failed = lastError();
            break;
        }
        (void)fd.release();
        errno = 0;
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if ((failed = copyOne(folder.from / name, folder.to / name))) break;
            errno = 0;
        }
        if (!failed && errno != 0) failed = lastError();
        ::closedir(listing);
    }
    for (auto it = modes.rbegin(); !failed && it != modes.rend(); ++it) {
        if (::chmod(it->path.c_str(), it->mode & 07777) != 0) failed = lastError();
    }
    if (failed) removeItem(to);
    return failed;
}

std::error_code renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return lastError();
    // A file system without the flag: test, then rename (the window is ours alone
    // in practice: both names are hidden or owned by this install).
    if (itemExists(to)) return std::make_error_code(std::errc::file_exists);
    if (::rename(from.c_str(), to.c_str()) != 0) return lastError();
    return {};
}

std::error_code exchangeItems(const fs::path& a, const fs::path& b, bool& unsupported) {
    unsupported = false;
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return {};
    const int error = errno;
    unsupported = error == EINVAL || error == ENOSYS || error == EXDEV;
    return {error, std::generic_category()};
}

void flushFileSystem(const fs::path& path) {
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) return;
    ::syncfs(fd.get());
}

void syncFolder(const fs::path& folder) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid()) ::fsync(fd.get());
}

std::error_code moveItem(const fs::path& from, const fs::path& to, const fs::path& doomed,
                         const FreeSpaceProbe& freeSpace, const char* faultPointName) {
    std::error_code renamed = renameNoReplace(from, to);
    if (renamed.value() != EXDEV) return renamed;
    const auto available = freeSpace ? freeSpace(to.parent_path()) : platform::availableBytes(to.parent_path());
    if (available && *available < static_cast<std::uint64_t>(itemSize(from))) {
        return std::make_error_code(std::errc::no_space_on_device);
    }

    const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".partial-" + text::makeUUIDString());
    if (std::error_code copied = copyItem(from, temporary, faultPointName)) return copied;
    flushFileSystem(temporary);
    if (std::error_code published = renameNoReplace(temporary, to)) {
        removeItem(temporary);
        return published;
    }
    syncFolder(to.parent_path());
    // The copy is complete under its real name; the source goes out of sight
    // first, so it is never seen half-removed.
    if (!renameNoReplace(from, doomed)) {
        removeItem(doomed);
    } else {
        removeItem(from);
    }
    return {};
}

}  // namespace orvane::installer
