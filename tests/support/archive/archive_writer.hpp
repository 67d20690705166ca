#pragma once
// Writes zip archives and ISO-9660 images (Rock Ridge, so names, modes and
// links survive) from a list of entries, for the tests that unpack them.
// Entry paths are stored exactly as given, so hostile archives (".." steps,
// absolute paths, links that point out) are as easy to build as good ones.
// A failure to write fails the current test.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane::testing {

struct ArchiveEntry {
    enum class Kind { file, directory, symlink, hardlink };

    Kind kind = Kind::file;
    std::string path;
    // A file's bytes, a symbolic link's target, or the path a hard link names.
    std::string data;
    // Permission bits; 0 gives 0644 for files, 0755 for folders, 0777 for links.
    unsigned mode = 0;

    static ArchiveEntry file(std::string path, std::string content, unsigned mode = 0644) {
        return {Kind::file, std::move(path), std::move(content), mode};
    }
    static ArchiveEntry directory(std::string path) { return {Kind::directory, std::move(path), {}, 0755}; }
    static ArchiveEntry symlink(std::string path, std::string target) {
        return {Kind::symlink, std::move(path), std::move(target), 0777};
    }
    static ArchiveEntry hardlink(std::string path, std::string target) {
        return {Kind::hardlink, std::move(path), std::move(target), 0644};
    }
};

// The entries of a folder tree on disk (folders, files with their modes,
// symbolic links as links), named `prefix` + "/" + the path below `root`;
// `root` itself is the entry `prefix` when the prefix is not empty.
// Folders come before their content. Typical use: entriesOfTree(bundle, "Tool.app").
std::vector<ArchiveEntry> entriesOfTree(const std::filesystem::path& root, const std::string& prefix);

void writeZip(const std::filesystem::path& archive, const std::vector<ArchiveEntry>& entries);

// An ISO-9660 image with Rock Ridge and Joliet, standing in for a disk image.
void writeIso9660(const std::filesystem::path& image, const std::vector<ArchiveEntry>& entries,
                  const std::string& volumeName = "ORVANE");

}  // namespace orvane::testing
