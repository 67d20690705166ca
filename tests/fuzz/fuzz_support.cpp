#include "fuzz_support.hpp"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>

namespace orvane::fuzz {

namespace {
std::filesystem::path& folderSlot() {
    static std::filesystem::path folder;
    return folder;
}
void removeScratch() {
    std::error_code ignored;
    if (!folderSlot().empty()) std::filesystem::remove_all(folderSlot(), ignored);
}
}  // namespace

const std::filesystem::path& scratchFolder() {
    std::filesystem::path& folder = folderSlot();
    if (folder.empty()) {
        // A run that must repeat itself names the folder: the path reaches
        // compared bytes, which the fuzzer feeds back into its inputs.
        if (const char* named = std::getenv("ORVANE_FUZZ_SCRATCH"); named != nullptr && *named != '\0') {
            folder = named;
            std::error_code error;
            std::filesystem::remove_all(folder, error);
            if (!std::filesystem::create_directories(folder, error)) {
                std::fprintf(stderr, "cannot make %s\n", folder.c_str());
                std::abort();
            }
        } else {
            std::string pattern = (std::filesystem::temp_directory_path() / "orvane-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
            folder = pattern;
        }
        std::atexit(removeScratch);
    }
    return folder;
}

void writeBytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::abort();
    }
}

std::vector<std::filesystem::path> treeEntries(const std::filesystem::path& root) {
    std::vector<std::filesystem::path> out;
    std::error_code error;
    // With an error_code a failure ends the walk instead of throwing.
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace orvane::fuzz
