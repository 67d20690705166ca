#include "core/installer/bundle_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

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
