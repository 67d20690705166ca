#pragma once
// The embedded code signature of a Mach-O file (thin or universal): each
// slice's code directories, its CMS signature and the blobs the special slots
// bind.
//
// The file is untrusted: every offset, count and size is checked against the
// file and against the blob that holds it before it is used, and what does not
// add up is `malformed`, never a read past the end. Reads go through pread on
// one descriptor; no part of the file is mapped.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"

namespace orvane::platform {

// Special slots (hashes before the code slots) that this layer checks.
enum CodeDirectorySlot : std::uint32_t {
    kSlotInfoPlist = 1,
    kSlotRequirements = 2,
    kSlotResourceDirectory = 3,
    kSlotEntitlements = 5,
    kSlotEntitlementsDER = 7,
};

// Code-directory hash types.
enum CodeHashType : std::uint8_t { kHashSHA1 = 1, kHashSHA256 = 2, kHashSHA256Truncated = 3, kHashSHA384 = 4 };

inline constexpr std::uint32_t kCodeDirectoryFlagAdhoc = 0x2;
inline constexpr std::uint32_t kCodeDirectoryFlagLinkerSigned = 0x20000;

struct CodeDirectory {
    // The whole blob, as hashed for the cdhash and signed by the CMS signature;
    // read with SignatureReading::headersOnly, only its beginning (complete
    // false), and then no slot nor hash of it may be asked for.
    std::string blob;
    bool complete = true;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint8_t hashType = 0;
    std::uint8_t hashSize = 0;
    std::uint8_t pageSizeLog2 = 0;  // 0: the whole code is one page
    std::uint64_t codeLimit = 0;
    std::uint32_t codeSlotCount = 0;
    std::uint32_t specialSlotCount = 0;
    std::uint32_t hashOffset = 0;
    std::string identifier;

    // The hash in a special slot; nullopt when the slot is beyond the count or all zero.
    std::optional<std::string_view> specialSlot(std::uint32_t slot) const;
    std::string_view codeSlot(std::uint32_t index) const;
    // The code directory's own hash, truncated to 20 bytes.
    std::string cdhash() const;
};

struct SliceSignature {
    std::uint64_t offset = 0;  // of the slice within the file
    std::uint64_t size = 0;
    std::uint32_t cpuType = 0;
    bool hasSignature = false;  // the slice has an LC_CODE_SIGNATURE
    // The primary one (superblob slot 0) first, then alternates.
    std::vector<CodeDirectory> codeDirectories;
    // DER bytes; nullopt when absent or empty (an ad-hoc signature's empty wrapper).
    std::optional<std::string> cms;
    // Blobs bound by special slots, by slot number.
    std::map<std::uint32_t, std::string> boundBlobs;

    // The SHA-256 code directory when there is one, else the primary one.
    const CodeDirectory* preferredCodeDirectory() const;
};

struct MachOSignature {
    std::vector<SliceSignature> slices;  // every slice, in file order

    bool anySigned() const;
    bool allSigned() const;
};

struct MachOReadError {
    enum class Kind {
        notMachO,    // another kind of file: no embedded signature to read
        malformed,   // a Mach-O whose headers or signature do not add up
        unreadable,  // the file cannot be opened or read
    };
    Kind kind = Kind::unreadable;
    std::string reason;  // for `malformed` and `unreadable`
};

enum class SignatureReading {
    everything,   // every blob whole: what verification hashes
    headersOnly,  // each code directory's fields and identifier and the CMS blob, for a display
};

// Reads the embedded signature of every slice; a Mach-O without any is not an
// error (slices then report hasSignature false). Both readings check the same
// bounds; headersOnly reads a few kilobytes where a large executable's
// signature holds megabytes of page hashes.
Expected<MachOSignature, MachOReadError> readMachOSignature(const std::filesystem::path& path,
                                                           SignatureReading reading = SignatureReading::everything);

// Hashes the code of one slice page by page up to the code directory's limit
// and compares every page with its slot; the error names the first page that
// differs, or a read failure.
Expected<void, std::string> checkCodePages(const std::filesystem::path& path, const SliceSignature& slice,
                                           const CodeDirectory& directory);

// The hash of `bytes` with a code directory's hash type, truncated to its hash
// size; nullopt for an unknown type.
std::optional<std::string> codeHash(std::uint8_t hashType, std::string_view bytes);

// A short architecture name for messages ("arm64", "x86_64", or the number).
std::string cpuTypeName(std::uint32_t cpuType);

}  // namespace orvane::platform
