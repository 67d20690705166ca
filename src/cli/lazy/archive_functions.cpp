// libarchive, opened on the first unpacking.
#include <archive.h>
#include <archive_entry.h>

#include "cli/lazy/lazy_library.hpp"

// Defines functions under libarchive's own names that pass each call on to the library behind
// archiveLibrary, so calling code can use the ordinary header API. Each FORWARD line gives the
// return type, name, parameters and the argument names to pass on, in the same order. The
// signature must repeat the one in the included headers, down to types such as la_int64_t and
// __LA_MODE_T; a different return type alone would not compile. The list covers both directions of
// an unpacking: reading a zip entry by entry and writing entries to disk. The new and free
// functions are paired, so keep both when changing the list.
ORVANE_LAZY_LIBRARY(archiveLibrary, ORVANE_SONAME_ARCHIVE)

#define FORWARD(ret, name, params, args) ORVANE_LAZY_FORWARD(archiveLibrary, ret, name, params, args)

FORWARD(struct archive*, archive_read_new, (void), ())
FORWARD(int, archive_read_free, (struct archive * a), (a))
FORWARD(int, archive_read_support_format_zip, (struct archive * a), (a))
FORWARD(int, archive_read_open_filename, (struct archive * a, const char* filename, size_t blockSize),
        (a, filename, blockSize))
FORWARD(int, archive_read_next_header, (struct archive * a, struct archive_entry** entry), (a, entry))
FORWARD(int, archive_read_data_block,
        (struct archive * a, const void** buffer, size_t* size, la_int64_t* offset), (a, buffer, size, offset))
FORWARD(const char*, archive_error_string, (struct archive * a), (a))
FORWARD(struct archive*, archive_write_disk_new, (void), ())
FORWARD(int, archive_write_disk_set_options, (struct archive * a, int flags), (a, flags))
FORWARD(int, archive_write_header, (struct archive * a, struct archive_entry* entry), (a, entry))
FORWARD(la_ssize_t, archive_write_data_block,
        (struct archive * a, const void* buffer, size_t size, la_int64_t offset), (a, buffer, size, offset))
FORWARD(int, archive_write_finish_entry, (struct archive * a), (a))
FORWARD(int, archive_write_close, (struct archive * a), (a))
FORWARD(int, archive_write_free, (struct archive * a), (a))
FORWARD(struct archive_entry*, archive_entry_new, (void), ())
FORWARD(void, archive_entry_free, (struct archive_entry * e), (e))
FORWARD(struct archive_entry*, archive_entry_clear, (struct archive_entry * e), (e))
FORWARD(void, archive_entry_copy_hardlink, (struct archive_entry * e, const char* target), (e, target))
FORWARD(void, archive_entry_copy_pathname, (struct archive_entry * e, const char* path), (e, path))
FORWARD(void, archive_entry_copy_stat, (struct archive_entry * e, const struct stat* st), (e, st))
FORWARD(void, archive_entry_copy_symlink, (struct archive_entry * e, const char* target), (e, target))
FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
FORWARD(const char*, archive_entry_hardlink, (struct archive_entry * e), (e))
FORWARD(const char*, archive_entry_pathname, (struct archive_entry * e), (e))
FORWARD(la_int64_t, archive_entry_size, (struct archive_entry * e), (e))
FORWARD(int, archive_entry_size_is_set, (struct archive_entry * e), (e))
FORWARD(const struct stat*, archive_entry_stat, (struct archive_entry * e), (e))
FORWARD(const char*, archive_entry_symlink, (struct archive_entry * e), (e))
FORWARD(void, archive_entry_unset_size, (struct archive_entry * e), (e))
