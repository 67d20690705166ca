#pragma once
// The file operations the installer builds its replacements from. None of
// them ever replaces something already at its target.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orvane::installer {

// A name from a catalog or a bundle, safe as one path component: "/" and NUL
// become "_", and so do an empty name, "." and "..".
std::string pathComponent(std::string_view name);

// Copies a bundle folder (or a single file) to `to`, which must not exist.
// Symbolic links are copied as links, never followed; permissions are kept
// (a folder's once its contents are in). Devices, FIFOs and sockets are
// refused. A copy that runs out of space fails with no_space_on_device. On
// failure whatever was copied is removed again. `faultPointName`: the fault
// point hit after each file (test builds; see core/base/fault_point.hpp).
std::error_code copyItem(const std::filesystem::path& from, const std::filesystem::path& to,
                         const char* faultPointName = nullptr);

// The rest of file `from` appended to file `to`; a full disk (or quota) is
// no_space_on_device, never a bare I/O error.
std::error_code copyFileContents(int from, int to);

// Bytes an unprivileged writer can still use on the file system holding a
// folder; nullopt when that cannot be told.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

// Moves `from` to `to` (which must not exist). Within one file system a
// rename. Across file systems: when the free space at `to` (by `freeSpace`,
// else statvfs) is known to be too small, no_space_on_device before anything
// is written; otherwise a copy under a hidden temporary name beside `to`,
// flushed and renamed into place when complete; the source is then renamed
// to `doomed` (in its own folder) and removed, so a half-removed source never
// shows under its real name.
std::error_code moveItem(const std::filesystem::path& from, const std::filesystem::path& to,
                         const std::filesystem::path& doomed, const FreeSpaceProbe& freeSpace = {},
                         const char* faultPointName = nullptr);

// Renames `from` to `to` only when nothing is at `to`.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Swaps the two names in one step. `unsupported` is set when the file system
// or kernel cannot (the caller then falls back to two renames).
std::error_code exchangeItems(const std::filesystem::path& a, const std::filesystem::path& b, bool& unsupported);

// Flushes the file system that holds `path` and then the folder entry itself,
// so what was written is on disk before the rename that publishes it.
void flushFileSystem(const std::filesystem::path& path);
void syncFolder(const std::filesystem::path& folder);

// Removes a file or a whole tree; errors are ignored. A link is removed, not
// followed. Folders of the tree that lack the owner's write or search
// permission get it first, so our own copies of read-only or mode-000
// folders can always be removed.
void removeItem(const std::filesystem::path& path);

// Bytes of a file or a whole tree as it lies on disk: regular files and links
// count their own size, folders nothing; a link is never followed, not even
// at `path` itself.
std::int64_t itemSize(const std::filesystem::path& path);

// Something (anything, a dangling link too) is at `path`.
bool itemExists(const std::filesystem::path& path);
// A real folder (not a link to one) is at `path`.
bool isRealDirectory(const std::filesystem::path& path);

}  // namespace orvane::installer
