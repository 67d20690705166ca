#pragma once
// Where the per-user data lives: $XDG_DATA_HOME/OrvaneTools, else
// ~/.local/share/OrvaneTools. Reads the environment; touches nothing on disk.

#include <filesystem>
#include <string>

#include "core/base/expected.hpp"

namespace orvane::platform {

// The user's home folder: $HOME when set and non-empty, else the password
// database's entry. A user with neither gets an error text (Chinese), not a crash.
Expected<std::filesystem::path, std::string> homeDirectory();

// The default data directory, or why there is none.
Expected<std::filesystem::path, std::string> defaultDataDirectory();

}  // namespace orvane::platform
