#pragma once
// The resource seal of a bundle (_CodeSignature/CodeResources, an XML property
// list): what its `files2` dictionary says about each path below the bundle's
// code root.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/expected.hpp"

namespace orvane::platform {

struct SealEntry {
    std::optional<std::string> hash2;          // SHA-256 of a regular file
    std::optional<std::string> symlinkTarget;  // a symbolic link's target, as stored in the link
    std::optional<std::string> cdhash;         // nested code: its code directory hash
    bool optional = false;                     // may be missing
};

struct CodeResourcesSeal {
    std::map<std::string, SealEntry> files;  // relative paths, each checked to stay below the root
};

inline constexpr std::size_t kMaxSealBytes = std::size_t{64} * 1024 * 1024;

// The seal from its bytes; the error says what does not parse. Paths that
// could leave the root ("..", absolute, empty components) are refused.
Expected<CodeResourcesSeal, std::string> parseCodeResourcesSeal(std::string_view bytes);

}  // namespace orvane::platform
