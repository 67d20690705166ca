#pragma once
// Moves items to the user's Trash (the freedesktop.org trash on Linux).
// Blocks the calling thread; any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/expected.hpp"

namespace orvane::platform {

class Trash {
public:
    virtual ~Trash() = default;

    // The error is a description for the user.
    virtual Expected<void, std::string> trashItem(const std::filesystem::path& url) const = 0;
};

// The freedesktop.org trash through GIO.
std::shared_ptr<const Trash> makeDefaultTrash();

}  // namespace orvane::platform
