/*
 * Finds the folders that belong to the current user, asking the environment before the password
 * database. defaultDataDirectory() builds on homeDirectory() and hands its error text on
 * unchanged.
 */
#include "core/platform/data_directory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace orvane::platform {

Expected<std::filesystem::path, std::string> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() returns -1 when the system names no limit; 16384 bytes serve then. The strings
    // entry points to live in this buffer.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A uid without an entry also returns 0, so found must be tested too.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return std::filesystem::path(found->pw_dir);
    }
    return unexpected(std::string("无法确定当前用户的主目录（HOME 未设置）"));
}

Expected<std::filesystem::path, std::string> defaultDataDirectory() {
    // XDG says a relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "OrvaneTools";
    }
    auto home = homeDirectory();
    if (!home) return unexpected(home.error());
    return *home / ".local" / "share" / "OrvaneTools";
}

}  // namespace orvane::platform
