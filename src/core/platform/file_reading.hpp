#pragma once
// Whole-file reads of untrusted paths: only regular files, never blocking on
// open (a FIFO planted under the name cannot stall the caller), never more
// than a cap (a file that grows past it while being read is refused too).

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/base/expected.hpp"

namespace orvane::platform {

struct FileReadError {
    enum class Kind { system, notRegularFile, tooLarge };
    Kind kind = Kind::system;
    int errorNumber = 0;  // for `system`: the errno of the failed call
};

Expected<std::string, FileReadError> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace orvane::platform
