#pragma once
// Starts a program that outlives us: detached in a session of its own
// (setsid), reparented away from this process at once (so it never becomes
// our zombie), with standard input and output on /dev/null, the working
// folder "/", default signal handling and no descriptor of ours but 0 to 2.
// The environment is inherited. Returns once the program has been executed
// (or failed to be); never waits for it. Any thread.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/expected.hpp"

namespace orvane::platform {

// The started process's id, or the errno of what failed.
Expected<pid_t, int> startDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace orvane::platform
