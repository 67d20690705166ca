#include "core/installer/bundle_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/platform/unique_fd.hpp"
#include "core/text/uuid.hpp"

namespace orvane::installer {

namespace fs = std::filesystem;

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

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
    // Folders still to read: a list, so no depth of nesting exhausts the stack
    // or the descriptors. O_NOFOLLOW: a folder swapped for a link meanwhile is
    // not entered.
    std::vector<std::string> pending{path.string()};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        DIR* listing = ::fdopendir(fd);
        if (listing == nullptr) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            if (::fstatat(::dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(info.st_mode)) {
                pending.push_back(folder + "/" + name);
            } else if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
                if (total > INT64_MAX - info.st_size) return INT64_MAX;
                total += info.st_size;
            }
        }
        ::closedir(listing);
    }
    return total;
}

void removeItem(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::error_code copyItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (itemExists(to)) return std::make_error_code(std::errc::file_exists);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) removeItem(to);
    return ec;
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

std::error_code moveItem(const fs::path& from, const fs::path& to, const fs::path& doomed) {
    std::error_code renamed = renameNoReplace(from, to);
    if (renamed.value() != EXDEV) return renamed;

    const fs::path temporary = to.parent_path() / ("." + to.filename().string() + ".partial-" + text::makeUUIDString());
    if (std::error_code copied = copyItem(from, temporary)) return copied;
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
