/*
 * Writes the given bytes as archive.zip in a work folder, extracts them into destination and
 * inspects the result, whether extraction succeeded or failed. The work folder is cleared before
 * and after, so one input leaves nothing for the next. Its path is fixed below scratchFolder(), so
 * two calls sharing that folder must not overlap.
 */
#pragma once
// Unpacks an archive file into a fresh folder with the real extractor and
// checks that nothing landed outside it: the folder beside it stays empty,
// every link inside points inside, no file keeps a set-id bit.

#include <sys/stat.h>

#include <filesystem>
#include <string_view>

#include "core/platform/archive/libarchive_extractor.hpp"
#include "fuzz_support.hpp"

namespace orvane::fuzz {

// Compares component by component, so /a/bc is not taken to be inside /a/b, as a string prefix
// would suggest; root itself counts as inside. Only path is normalized here, so root must already
// be.
inline bool lexicallyInside(const std::filesystem::path& path, const std::filesystem::path& root) {
    const std::filesystem::path normal = path.lexically_normal();
    auto p = normal.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (p == normal.end() || *p != *r) return false;
    }
    return true;
}

inline void unpackAndCheck(std::string_view zipBytes) {
    namespace fs = std::filesystem;
    const fs::path work = scratchFolder() / "unpack";
    fs::remove_all(work);
    const fs::path destination = work / "destination";
    const fs::path beside = work / "beside";
    fs::create_directories(destination);
    fs::create_directories(beside);
    const fs::path archive = work / "archive.zip";
    writeBytes(archive, zipBytes);

    platform::ExtractionLimits limits;
    limits.maxExpandedBytes = std::uint64_t{16} << 20;
    platform::LibarchiveExtractor extractor(limits);
    auto outcome = extractor.extractZip(archive, destination);
    // Refusing an archive is a valid outcome but must come with a text. The checks below run
    // either way, since a failed extraction may leave entries behind.
    if (!outcome) FUZZ_CHECK(!outcome.error().errorText.empty());

    const fs::path root = fs::canonical(destination);
    std::size_t besideWork = 0;
    for (const auto& entry : fs::directory_iterator(work)) {
        ++besideWork;
        FUZZ_CHECK(entry.path() == archive || entry.path() == destination || entry.path() == beside);
    }
    FUZZ_CHECK(besideWork == 3);
    FUZZ_CHECK(fs::is_empty(beside));
    for (const fs::path& path : treeEntries(root)) {
        struct stat info {};
        FUZZ_CHECK(::lstat(path.c_str(), &info) == 0);
        FUZZ_CHECK((info.st_mode & (S_ISUID | S_ISGID)) == 0);
        FUZZ_CHECK(S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode));
        if (S_ISLNK(info.st_mode)) {
            const fs::path target = fs::read_symlink(path);
            FUZZ_CHECK(!target.is_absolute());
            std::error_code error;
            // A relative target counts from the link's own folder. weakly_canonical accepts a
            // target that does not exist; one it cannot resolve, such as a link loop, sets error
            // and passes the check.
            const fs::path resolved = fs::weakly_canonical(fs::canonical(path.parent_path()) / target, error);
            FUZZ_CHECK(error || lexicallyInside(resolved, root));
        }
    }
    fs::remove_all(work);
}

}  // namespace orvane::fuzz
