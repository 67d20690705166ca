/*
 * Turns a list of entries, given by hand or read from a folder tree, into a zip or an ISO image
 * through libarchive. Both formats share one writer, which sets format and options, opens the
 * output, and then writes each header followed by its data. Problems are reported as non-fatal
 * test failures, so the calling test goes on and may find a missing or incomplete archive.
 */
#include "support/archive/archive_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvane::testing {

namespace {

namespace fs = std::filesystem;

// Hard links take the default branch and get 0644 like files.
unsigned defaultMode(ArchiveEntry::Kind kind) {
    switch (kind) {
        case ArchiveEntry::Kind::directory: return 0755;
        case ArchiveEntry::Kind::symlink: return 0777;
        default: return 0644;
    }
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Names are UTF-8; the writer converts them (for Joliet, to UTF-16) by the
// thread's locale, which in a test program is plain "C".
class Utf8Locale {
public:
    Utf8Locale() : locale_(::newlocale(LC_ALL_MASK, "C.UTF-8", nullptr)) {
        // uselocale changes the calling thread only and returns the locale to put back. If the
        // locale could not be made, the thread keeps the one it had.
        if (locale_ != nullptr) previous_ = ::uselocale(locale_);
    }
    // The old locale is restored first, because freeing one that is still in use is undefined.
    ~Utf8Locale() {
        if (locale_ == nullptr) return;
        ::uselocale(previous_);
        ::freelocale(locale_);
    }
    // A copy would restore and free the same locale twice.
    Utf8Locale(const Utf8Locale&) = delete;
    Utf8Locale& operator=(const Utf8Locale&) = delete;

private:
    locale_t locale_;
    locale_t previous_ = nullptr;
};

void writeArchive(const fs::path& output, const std::vector<ArchiveEntry>& entries, bool iso,
                  const std::string& volumeName) {
    // Declared first so that it is destroyed last and stays in force until the archive is closed
    // and freed.
    Utf8Locale utf8;
    archive* writer = archive_write_new();
    int status = iso ? archive_write_set_format_iso9660(writer) : archive_write_set_format_zip(writer);
    // Each step runs only if the one before returned ARCHIVE_OK, so the first failure is the one
    // reported. Options need a chosen format and must be set before the output is opened.
    if (status == ARCHIVE_OK && iso) {
        status = archive_write_set_format_option(writer, "iso9660", "volume-id", volumeName.c_str());
        if (status == ARCHIVE_OK) status = archive_write_set_format_option(writer, "iso9660", "joliet", "1");
        if (status == ARCHIVE_OK) status = archive_write_set_format_option(writer, "iso9660", "rockridge", "1");
    }
    if (status == ARCHIVE_OK) status = archive_write_open_filename(writer, output.c_str());
    if (status != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot start " << output << ": " << archive_error_string(writer);
        archive_write_free(writer);
        return;
    }
    archive_entry* entry = archive_entry_new();
    for (const ArchiveEntry& item : entries) {
        // One entry object serves all items; without clearing, a link target from one item would
        // carry over to the next.
        archive_entry_clear(entry);
        archive_entry_set_pathname(entry, item.path.c_str());
        // 0 stands for "use the default", so an entry with no permission bits at all cannot be
        // asked for.
        unsigned mode = item.mode != 0 ? item.mode : defaultMode(item.kind);
        archive_entry_set_perm(entry, mode);
        // A fixed time keeps the entries' timestamps the same from run to run.
        archive_entry_set_mtime(entry, 1700000000, 0);
        switch (item.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
                break;
            case ArchiveEntry::Kind::directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                archive_entry_set_size(entry, 0);
                break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.data.c_str());
                archive_entry_set_size(entry, 0);
                break;
            // A hard link is a regular file entry that names another path; its size is 0 because
            // no bytes follow it.
            case ArchiveEntry::Kind::hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.data.c_str());
                archive_entry_set_size(entry, 0);
                break;
        }
        // Warnings are let through; only results below ARCHIVE_WARN, such as ARCHIVE_FAILED, end
        // the loop. The entry and writer are still freed after the break.
        if (archive_write_header(writer, entry) < ARCHIVE_WARN) {
            ADD_FAILURE() << "cannot add " << item.path << " to " << output << ": " << archive_error_string(writer);
            break;
        }
        if (item.kind == ArchiveEntry::Kind::file && !item.data.empty() &&
            archive_write_data(writer, item.data.data(), item.data.size()) < 0) {
            ADD_FAILURE() << "cannot write " << item.path << " to " << output << ": "
                          << archive_error_string(writer);
            break;
        }
    }
    archive_entry_free(entry);
    // Closing writes the parts that depend on all entries, such as the zip's central directory, so
    // an error may first show here.
    if (archive_write_close(writer) != ARCHIVE_OK) {
        ADD_FAILURE() << "cannot finish " << output << ": " << archive_error_string(writer);
    }
    archive_write_free(writer);
}

}  // namespace

std::vector<ArchiveEntry> entriesOfTree(const fs::path& root, const std::string& prefix) {
    std::vector<ArchiveEntry> entries;
    // With the prefix "Tool.app", "Contents/Info.plist" becomes "Tool.app/Contents/Info.plist";
    // with no prefix the relative path is used alone.
    auto named = [&](const fs::path& relative) {
        std::string name = relative.generic_string();
        if (prefix.empty()) return name;
        return name.empty() ? prefix : prefix + "/" + name;
    };
    // The root's own entry gets 0755 whatever its mode on disk, unlike the folders below it.
    if (!prefix.empty()) entries.push_back(ArchiveEntry::directory(prefix));
    std::vector<fs::path> paths;
    // This form of the iterator throws if the root cannot be opened. It does not enter linked
    // folders.
    for (const auto& item : fs::recursive_directory_iterator(root)) paths.push_back(item.path());
    // Sorted paths put every folder before what it holds, and keep runs repeatable.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        fs::path relative = path.lexically_relative(root);
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            ADD_FAILURE() << "cannot read " << path;
            continue;
        }
        // Drops the file type and keeps the permission, set-id and sticky bits: 0100755 becomes
        // 0755.
        unsigned mode = info.st_mode & 07777;
        if (S_ISLNK(info.st_mode)) {
            // The target is stored as the link spells it, so a relative link stays relative.
            entries.push_back(ArchiveEntry::symlink(named(relative), fs::read_symlink(path).string()));
        } else if (S_ISDIR(info.st_mode)) {
            ArchiveEntry folder = ArchiveEntry::directory(named(relative));
            folder.mode = mode;
            entries.push_back(std::move(folder));
        } else if (S_ISREG(info.st_mode)) {
            // Reads the whole file into memory. Sockets, pipes and devices match no branch and are
            // left out.
            entries.push_back(ArchiveEntry::file(named(relative), contentOf(path), mode));
        }
    }
    return entries;
}

void writeZip(const fs::path& archive, const std::vector<ArchiveEntry>& entries) {
    writeArchive(archive, entries, false, {});
}

void writeIso9660(const fs::path& image, const std::vector<ArchiveEntry>& entries, const std::string& volumeName) {
    writeArchive(image, entries, true, volumeName);
}

}  // namespace orvane::testing
