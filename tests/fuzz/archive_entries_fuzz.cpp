// Entry names and links of a zip: the input lists entries, one a line, as
// <kind><path>[TAB<data>] (kind f file, d folder, l symbolic link, h hard
// link); a well-formed zip of them is written and unpacked by the real
// extractor, and nothing lands outside the destination.
#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

#include "archive_check.hpp"

using namespace orvane;

namespace {

std::string zipOf(std::string_view listing) {
    std::vector<char> buffer(std::size_t{4} << 20);
    std::size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, buffer.data(), buffer.size(), &used);
    for (std::string_view line : fuzz::splitParts(listing, "\n", 64)) {
        if (line.size() < 2) continue;
        const char kind = line[0];
        auto fields = fuzz::splitParts(line.substr(1), "\t", 2);
        const std::string path(fields[0]);
        const std::string content(fields.size() > 1 ? fields[1] : std::string_view());
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, path.c_str());
        archive_entry_set_perm(entry, kind == 'd' ? 0755 : 0644);
        switch (kind) {
            case 'd': archive_entry_set_filetype(entry, AE_IFDIR); break;
            case 'l':
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, content.c_str());
                break;
            case 'h':
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, content.c_str());
                break;
            default:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
        }
        if (archive_write_header(writer, entry) == ARCHIVE_OK && kind != 'd' && kind != 'l' && kind != 'h') {
            archive_write_data(writer, content.data(), content.size());
        }
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return std::string(buffer.data(), used);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;
    fuzz::unpackAndCheck(zipOf(fuzz::bytesOf(data, size)));
    return 0;
}
