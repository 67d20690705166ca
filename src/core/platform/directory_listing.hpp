#pragma once
// Listing a folder whose entries become records (installed apps, workspace
// projects). Records are written as strict UTF-8 JSON, so a name that is not
// valid UTF-8 (possible on Linux) is left out here, where every such listing
// passes, rather than failing a save later.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::platform {

// The names of the folder's direct entries, sorted by bytes, without hidden
// ones (a leading ".") and without names that are not valid UTF-8. Empty when
// the folder cannot be listed.
std::vector<std::string> visibleEntryNames(const std::filesystem::path& folder);

}  // namespace orvane::platform
