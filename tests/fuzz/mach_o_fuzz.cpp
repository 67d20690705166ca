// The main executable of a downloaded bundle: its embedded signature is read
// without a read past anything, every slice lies inside the file, every hash
// slot inside its code directory, and hashing the code pages ends in a verdict.
#include <algorithm>
#include <filesystem>

#include "core/platform/codesign/mach_o_signature.hpp"
#include "fuzz_support.hpp"

using namespace orvane;
using namespace orvane::platform;

namespace {

// Compares addresses, not contents: the view must point into the string's own buffer, so an equal
// copy elsewhere fails.
bool within(std::string_view part, const std::string& whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratchFolder() / "image";
    fuzz::writeBytes(file, fuzz::bytesOf(data, size));
    auto read = readMachOSignature(file);
    if (!read) {
        // The file was written just above, so bad content must not be reported as a failure to
        // read.
        FUZZ_CHECK(read.error().kind != MachOReadError::Kind::unreadable);
        return 0;
    }
    for (const SliceSignature& slice : read->slices) {
        // Subtracting avoids a sum that could wrap, and the first test keeps the subtraction from
        // going below zero: in a file of 100 bytes, offset 90 allows a size of at most 10.
        FUZZ_CHECK(slice.offset <= size && slice.size <= size - slice.offset);
        if (!slice.hasSignature) FUZZ_CHECK(slice.codeDirectories.empty() && !slice.cms);
        for (const CodeDirectory& cd : slice.codeDirectories) {
            // A hash shorter or longer than 20 bytes is accepted only for a hash type that
            // codeHash cannot compute.
            FUZZ_CHECK(cd.cdhash().size() == 20 || !codeHash(cd.hashType, ""));
            // The count comes from the input, so a cap bounds the work.
            const std::uint32_t slots = std::min<std::uint32_t>(cd.codeSlotCount, 1024);
            for (std::uint32_t i = 0; i < slots; ++i) {
                const std::string_view slot = cd.codeSlot(i);
                FUZZ_CHECK(slot.size() == cd.hashSize && within(slot, cd.blob));
            }
            // Special slots are numbered from 1.
            for (std::uint32_t s = 1; s <= std::min<std::uint32_t>(cd.specialSlotCount, 16); ++s) {
                if (auto special = cd.specialSlot(s)) FUZZ_CHECK(special->size() == cd.hashSize && within(*special, cd.blob));
            }
            auto pages = checkCodePages(file, slice, cd);
            if (!pages) FUZZ_CHECK(!pages.error().empty());
        }
        if (const CodeDirectory* preferred = slice.preferredCodeDirectory()) {
            // The preferred directory must be an element of this slice's own vector, not a copy.
            FUZZ_CHECK(preferred >= slice.codeDirectories.data() &&
                       preferred < slice.codeDirectories.data() + slice.codeDirectories.size());
        }
    }
    return 0;
}
