// An install journal left by a killed run: reading takes every complete,
// readable line and nothing else, and the entries read, appended to a fresh
// journal, read back the same.
#include <filesystem>

#include "core/installer/install_journal.hpp"
#include "fuzz_support.hpp"

using namespace orvane;
using installer::InstallJournal;
using installer::JournalEntry;

namespace {

bool sameEntry(const JournalEntry& a, const JournalEntry& b) {
    return a.stagePath == b.stagePath && a.targetPath == b.targetPath && a.stageDevice == b.stageDevice &&
           a.stageInode == b.stageInode && a.snapshot == b.snapshot && a.maxBackups == b.maxBackups;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    const std::filesystem::path folder = fuzz::scratchFolder() / "journal";
    // The scratch folder outlives a single input, so whatever the previous one left is cleared
    // first.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "install-left.journal";
    fuzz::writeBytes(file, bytes);

    // Claiming must succeed whatever the bytes are; damage shows only as fewer entries.
    auto left = InstallJournal::claim(file);
    FUZZ_CHECK(bool(left));
    const std::vector<JournalEntry> read = left->entries();
    std::size_t lines = 0;
    // An entry needs a complete line, so the line feeds bound the count: "a\nb" has one, and the
    // torn "b" may add nothing.
    for (char c : bytes) lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(read.size() <= lines);
    // Emptiness is about the file's bytes, not its entries: a journal of pure garbage yields no
    // entry and still must not count as empty.
    FUZZ_CHECK(left->isEmpty() == bytes.empty());

    auto copy = InstallJournal::create(folder, "copy");
    FUZZ_CHECK(bool(copy));
    // append's result tests true on failure, hence the negation.
    for (const JournalEntry& entry : read) FUZZ_CHECK(!copy->append(entry));
    const std::vector<JournalEntry> again = copy->entries();
    FUZZ_CHECK(again.size() == read.size());
    for (std::size_t i = 0; i < read.size(); ++i) FUZZ_CHECK(sameEntry(again[i], read[i]));
    copy->discard();
    left->discard();
    FUZZ_CHECK(!std::filesystem::exists(file));
    return 0;
}
