#include "core/platform/directory_listing.hpp"

#include <dirent.h>

#include <algorithm>

#include "core/text/utf8.hpp"

namespace orvane::platform {

std::vector<std::string> visibleEntryNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) return names;
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        if (!text::isValidUTF8(entry->d_name)) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    // By name, so that "the earlier entry wins" does not depend on the file system's order.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace orvane::platform
