#pragma once
// Shared by the fuzz targets: a check that stops the run with a message (so
// libFuzzer and the replay driver both see a failure), splitting one input into
// several, and a scratch folder for targets whose readers take files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) ::orvane::fuzz::checkFailed(#condition, __FILE__, __LINE__); \
    } while (false)

namespace orvane::fuzz {

[[noreturn]] inline void checkFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz property failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

inline std::string_view bytesOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every `separator`, at most `maxParts` pieces (the last one
// keeps the rest).
inline std::vector<std::string_view> splitParts(std::string_view input, std::string_view separator,
                                                std::size_t maxParts) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

// A private folder for this process, made on first use and removed at exit:
// $ORVANE_FUZZ_SCRATCH when set (emptied first), else a fresh temporary one.
const std::filesystem::path& scratchFolder();

// Writes bytes to a file, replacing it.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

// Every path below `root` (not following links), sorted.
std::vector<std::filesystem::path> treeEntries(const std::filesystem::path& root);

}  // namespace orvane::fuzz
