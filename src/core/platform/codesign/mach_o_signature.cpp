/*
 * Parses the signature embedded in a Mach-O file and compares code pages with the hashes it
 * records. readMachOSignature finds the slices, readSlice follows each one from its load commands
 * to the superblob and its blobs, and parseCodeDirectory decodes the code directories. The
 * resulting SliceSignature owns copies of the bytes, so it outlives the descriptor. checkCodePages
 * takes such a slice and one of its directories, opens the path again and relies on the bounds
 * that parsing established; it needs a directory read with SignatureReading::everything.
 */
#include "core/platform/codesign/mach_o_signature.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "core/platform/unique_fd.hpp"

namespace orvane::platform {

namespace {

constexpr std::uint32_t kFatMagic = 0xcafebabe;
constexpr std::uint32_t kFatMagic64 = 0xcafebabf;
constexpr std::uint32_t kMachMagic32 = 0xfeedface;
constexpr std::uint32_t kMachMagic64 = 0xfeedfacf;
constexpr std::uint32_t kLoadCodeSignature = 0x1d;

// Signature blobs are big-endian whatever the byte order of the slice, so these values are
// compared with be32 results, while load commands go through readSlice's own choice of byte order.
constexpr std::uint32_t kSuperBlobMagic = 0xfade0cc0;
constexpr std::uint32_t kCodeDirectoryMagic = 0xfade0c02;
constexpr std::uint32_t kRequirementsMagic = 0xfade0c01;
constexpr std::uint32_t kEntitlementsMagic = 0xfade7171;
constexpr std::uint32_t kEntitlementsDERMagic = 0xfade7172;
constexpr std::uint32_t kCmsWrapperMagic = 0xfade0b01;

constexpr std::uint32_t kBlobCodeDirectory = 0;
constexpr std::uint32_t kBlobRequirements = 2;
constexpr std::uint32_t kBlobEntitlements = 5;
constexpr std::uint32_t kBlobEntitlementsDER = 7;
constexpr std::uint32_t kBlobAlternateFirst = 0x1000;
constexpr std::uint32_t kBlobAlternateLast = 0x1004;
constexpr std::uint32_t kBlobCms = 0x10000;

// More would be no real file; the bounds keep allocations small whatever the
// headers claim.
constexpr std::uint32_t kMaxSlices = 64;
constexpr std::uint64_t kMaxLoadCommandBytes = 16 * 1024 * 1024;
constexpr std::uint64_t kMaxSignatureBytes = 256 * 1024 * 1024;
constexpr std::size_t kCodeDirectoryHeader = 44;
// Reading headers only, this much of a code directory is read first: its
// fields and, in every real one, its identifier.
constexpr std::size_t kCodeDirectoryPrefix = 1024;
constexpr std::uint64_t kReadWindow = 8 * 1024;
// Doubles as a signal: readSlice compares a parse error with this text and, on a match, reads the
// whole directory and parses again. parseCodeDirectory gives it only for a partial blob, so the
// second parse cannot end the same way.
constexpr std::string_view kIdentifierBeyondPrefix = "identifier lies beyond the part read";

// The byte readers check no bounds; the caller must know that 4 bytes (8 for be64) exist from `at`
// on. The casts to unsigned char keep a byte such as 0xfe from being sign-extended into the higher
// bits.
std::uint32_t be32(std::string_view b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}
std::uint64_t be64(std::string_view b, std::size_t at) { return (std::uint64_t(be32(b, at)) << 32) | be32(b, at + 4); }
std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t(static_cast<unsigned char>(b[at])) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 8) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 3])) << 24);
}

Unexpected<MachOReadError> malformed(std::string reason) {
    return unexpected(MachOReadError{MachOReadError::Kind::malformed, std::move(reason)});
}
Unexpected<MachOReadError> unreadable(int error) {
    return unexpected(MachOReadError{MachOReadError::Kind::unreadable, std::strerror(error)});
}

// Exactly `length` bytes at `offset`, or false (short file or read error, errno set).
bool readAt(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t filled = 0;
    while (filled < length) {
        // pread may deliver less than asked, so each round continues where the last one stopped.
        ssize_t got = ::pread(fd, out.data() + filled, length - filled, static_cast<off_t>(offset + filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // End of file sets no errno, so EIO is put there for callers that build their message from
        // errno.
        if (got == 0) {
            errno = EIO;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

// O_NONBLOCK keeps the open from waiting on a FIFO without a writer, which the S_ISREG test then
// refuses. Type and size come from the open descriptor, so they describe the very file that is
// read afterwards, even if the path is replaced meanwhile. `size` is set only on success.
Expected<UniqueFd, int> openRegular(const std::filesystem::path& path, std::uint64_t& size) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.valid()) return unexpected(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(errno);
    if (!S_ISREG(info.st_mode)) return unexpected(EINVAL);
    size = static_cast<std::uint64_t>(info.st_size);
    return fd;
}

// `size` is the number of digest bytes a slot stores, not what the algorithm yields: the truncated
// type runs full SHA-256 (32 bytes) and keeps 20. For an unknown type the result is null and
// `size` stays as it was.
const EVP_MD* digestFor(std::uint8_t hashType, std::size_t& size) {
    switch (hashType) {
        case kHashSHA1: size = 20; return EVP_sha1();
        case kHashSHA256: size = 32; return EVP_sha256();
        case kHashSHA256Truncated: size = 20; return EVP_sha256();
        case kHashSHA384: size = 48; return EVP_sha384();
        default: return nullptr;
    }
}

// `blob` is the whole directory, or with `declaredLength` larger than it, its
// beginning (headers and identifier); every bound is checked against the
// declared length either way.
Expected<CodeDirectory, std::string> parseCodeDirectory(std::string_view blob, std::size_t declaredLength) {
    if (declaredLength < kCodeDirectoryHeader || blob.size() < kCodeDirectoryHeader) {
        return unexpected(std::string("code directory too short"));
    }
    CodeDirectory cd;
    cd.blob = std::string(blob);
    cd.complete = blob.size() == declaredLength;
    cd.version = be32(blob, 8);
    cd.flags = be32(blob, 12);
    cd.hashOffset = be32(blob, 16);
    const std::uint32_t identOffset = be32(blob, 20);
    cd.specialSlotCount = be32(blob, 24);
    cd.codeSlotCount = be32(blob, 28);
    cd.codeLimit = be32(blob, 32);
    cd.hashSize = static_cast<std::uint8_t>(blob[36]);
    cd.hashType = static_cast<std::uint8_t>(blob[37]);
    cd.pageSizeLog2 = static_cast<std::uint8_t>(blob[39]);
    if (cd.version < 0x20000) return unexpected(std::string("unsupported code directory version"));
    if (cd.version >= 0x20100 && declaredLength >= 48 && be32(blob, 44) != 0) {
        return unexpected(std::string("scattered code directories are not supported"));
    }
    // From this version on, a nonzero 64-bit limit at offset 56 replaces the 32-bit one, which
    // cannot express code of 4 GiB or more. That field ends at byte 64, hence the length check
    // before it is read.
    if (cd.version >= 0x20300) {
        if (declaredLength < 64 || blob.size() < 64) {
            return unexpected(std::string("code directory too short for its version"));
        }
        if (std::uint64_t limit64 = be64(blob, 56); limit64 != 0) cd.codeLimit = limit64;
    }
    std::size_t expectedSize = 0;
    if (digestFor(cd.hashType, expectedSize) == nullptr) return unexpected(std::string("unsupported hash type"));
    if (cd.hashSize != expectedSize) return unexpected(std::string("hash size does not fit the hash type"));
    // 64-bit sums: the 32-bit fields cannot overflow them.
    const std::uint64_t special = std::uint64_t(cd.specialSlotCount) * cd.hashSize;
    // Special slots grow downwards from hashOffset and code slots upwards. With 32-byte hashes, 7
    // special slots and 3 code slots, hashOffset must be at least 224 and the directory at least
    // hashOffset + 96 bytes long.
    const std::uint64_t code = std::uint64_t(cd.codeSlotCount) * cd.hashSize;
    if (cd.hashOffset < special || cd.hashOffset + code > declaredLength) {
        return unexpected(std::string("hash slots lie outside the code directory"));
    }
    if (identOffset >= declaredLength) return unexpected(std::string("identifier lies outside the code directory"));
    std::size_t end = identOffset < blob.size() ? blob.find('\0', identOffset) : std::string_view::npos;
    if (end == std::string_view::npos) {
        if (!cd.complete) return unexpected(std::string(kIdentifierBeyondPrefix));
        return unexpected(std::string("identifier is not terminated"));
    }
    cd.identifier = std::string(blob.substr(identOffset, end - identOffset));
    // Exponents 9 to 30 allow pages of 512 bytes to 1 GiB and keep the shift below within range.
    if (cd.pageSizeLog2 != 0 && (cd.pageSizeLog2 < 9 || cd.pageSizeLog2 > 30)) {
        return unexpected(std::string("unsupported page size"));
    }
    std::uint64_t pages = 0;
    if (cd.pageSizeLog2 == 0) {
        pages = cd.codeLimit > 0 ? 1 : 0;
    } else {
        const std::uint64_t pageSize = std::uint64_t{1} << cd.pageSizeLog2;
        // Rounds up without adding to the limit first, which could overflow for a huge one. A
        // limit of 10000 with 4096-byte pages gives 2 full pages and a remainder of 1808, so 3
        // slots.
        pages = cd.codeLimit / pageSize + (cd.codeLimit % pageSize != 0 ? 1 : 0);
    }
    // checkCodePages counts on this equality: every slot's page then starts below the code limit,
    // and no code before the limit is left without a hash.
    if (pages != cd.codeSlotCount) return unexpected(std::string("code slot count does not fit the code limit"));
    return cd;
}

// One slice's LC_CODE_SIGNATURE and the superblob it points at.
Expected<void, MachOReadError> readSlice(int fd, SliceSignature& slice, SignatureReading reading) {
    std::string header;
    if (slice.size < 28) return malformed("Mach-O header truncated");
    if (!readAt(fd, slice.offset, 28, header)) return unreadable(errno);
    const std::uint32_t magicBE = be32(header, 0);
    bool littleEndian = false;
    bool is64 = false;
    if (magicBE == kMachMagic32 || magicBE == kMachMagic64) {
        is64 = magicBE == kMachMagic64;
    } else if (le32(header, 0) == kMachMagic32 || le32(header, 0) == kMachMagic64) {
        littleEndian = true;
        is64 = le32(header, 0) == kMachMagic64;
    } else {
        return malformed("slice is not a Mach-O image");
    }
    auto field = [&](std::string_view b, std::size_t at) { return littleEndian ? le32(b, at) : be32(b, at); };
    slice.cpuType = field(header, 4);
    const std::uint32_t commandCount = field(header, 16);
    const std::uint64_t commandBytes = field(header, 20);
    // The 64-bit header has one more 32-bit field at its end, so its load commands start at 32
    // instead of 28. The fields read above lie at the same offsets in both.
    const std::uint64_t headerSize = is64 ? 32 : 28;
    if (commandBytes > kMaxLoadCommandBytes || headerSize + commandBytes > slice.size) {
        return malformed("load commands extend past the end of the file");
    }
    std::string commands;
    if (!readAt(fd, slice.offset + headerSize, static_cast<std::size_t>(commandBytes), commands)) {
        return unreadable(errno);
    }
    std::size_t at = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> signature;
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        // `at` never passes commands.size(), since each size is checked against what is left, so
        // this subtraction cannot wrap. The minimum size of 8 also makes every round move forward.
        if (commands.size() - at < 8) return malformed("load command count exceeds the load commands");
        const std::uint32_t command = field(commands, at);
        const std::uint32_t size = field(commands, at + 4);
        if (size < 8 || size > commands.size() - at) return malformed("load command size out of bounds");
        if (command == kLoadCodeSignature) {
            if (signature) return malformed("more than one code signature load command");
            if (size < 16) return malformed("code signature load command too short");
            signature.emplace(field(commands, at + 8), field(commands, at + 12));
        }
        at += size;
    }
    if (!signature) return {};
    slice.hasSignature = true;
    const std::uint64_t dataOffset = signature->first;
    const std::uint64_t dataSize = signature->second;
    // The offset counts from the start of the slice, not of the file. Both values come from 32-bit
    // fields, so their 64-bit sum cannot overflow.
    if (dataOffset + dataSize > slice.size) return malformed("code signature extends past the end of the file");
    if (dataSize < 12 || dataSize > kMaxSignatureBytes) return malformed("code signature size out of bounds");
    // Everything: the whole signature in one read. Headers only: the index,
    // then each blob's header, the CMS blob and the beginning of each code
    // directory, read in windows where they lie (a few reads in all).
    const bool everything = reading == SignatureReading::everything;
    std::string data;
    std::string window;
    std::uint64_t windowStart = 0;
    std::uint64_t limit = dataSize;  // the superblob's length once known
    // Bytes [offset, offset + size) of the signature, within `limit`. A view
    // stays valid until the next call.
    auto bytesAt = [&](std::uint64_t offset, std::uint64_t size) -> Expected<std::string_view, MachOReadError> {
        if (everything) return std::string_view(data).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
        // Callers check offset and size against `limit` first, so limit - offset cannot wrap and
        // the read is never shorter than asked. With a limit of 9000, a request for 8 bytes at
        // offset 100 that misses the window loads bytes 100 up to 8292, and the directory prefix
        // of at most 1024 bytes then asked for at the same offset needs no new read.
        if (offset < windowStart || offset + size > windowStart + window.size()) {
            windowStart = offset;
            const std::uint64_t wanted = std::min(std::max(size, kReadWindow), limit - offset);
            if (!readAt(fd, slice.offset + dataOffset + offset, static_cast<std::size_t>(wanted), window)) {
                return unreadable(errno);
            }
        }
        return std::string_view(window).substr(static_cast<std::size_t>(offset - windowStart), static_cast<std::size_t>(size));
    };
    std::uint32_t length = 0;
    if (everything) {
        if (!readAt(fd, slice.offset + dataOffset, static_cast<std::size_t>(dataSize), data)) return unreadable(errno);
        if (be32(data, 0) != kSuperBlobMagic) return malformed("code signature is not a signature superblob");
        length = be32(data, 4);
    } else {
        auto head = bytesAt(0, 12);
        if (!head) return unexpected(std::move(head).error());
        // Copied, because the next bytesAt call may refill the window this view points into.
        data = std::string(*head);
        if (be32(data, 0) != kSuperBlobMagic) return malformed("code signature is not a signature superblob");
        length = be32(data, 4);
        // These checks must come before the index is read, because the size of that read comes
        // from the count. A length of 36 leaves room for (36 - 12) / 8 = 3 entries.
        if (length < 12 || length > dataSize) return malformed("superblob length out of bounds");
        if (be32(data, 8) > (length - 12) / 8) return malformed("superblob index count out of bounds");
        // From here on reads stop at the superblob's own length, which may be smaller than the
        // size in the load command.
        limit = length;
        auto index = bytesAt(12, std::uint64_t{be32(data, 8)} * 8);
        if (!index) return unexpected(std::move(index).error());
        data += *index;
    }
    const std::uint32_t count = be32(data, 8);
    if (length < 12 || length > dataSize) return malformed("superblob length out of bounds");
    if (count > (length - 12) / 8) return malformed("superblob index count out of bounds");
    std::set<std::uint32_t> seen;
    const CodeDirectory* primary = nullptr;
    std::vector<CodeDirectory> alternates;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t type = be32(data, 12 + 8 * std::size_t{i});
        const std::uint32_t offset = be32(data, 16 + 8 * std::size_t{i});
        // Refusing a repeated type means there is at most one primary directory and no later blob
        // can replace an earlier one.
        if (!seen.insert(type).second) return malformed("superblob lists a blob type twice");
        // Room for the 8-byte blob header is proved before that header is read. An offset below 12
        // would point into the superblob's own header.
        if (offset < 12 || std::uint64_t{offset} + 8 > length) return malformed("blob offset out of bounds");
        auto blobHeader = bytesAt(offset, 8);
        if (!blobHeader) return unexpected(std::move(blobHeader).error());
        const std::uint32_t magic = be32(*blobHeader, 0);
        const std::uint32_t blobLength = be32(*blobHeader, 4);
        if (blobLength < 8 || std::uint64_t{offset} + blobLength > length) return malformed("blob length out of bounds");
        auto expect = [&](std::uint32_t wanted) { return magic == wanted; };
        const bool isDirectory = type == kBlobCodeDirectory || (type >= kBlobAlternateFirst && type <= kBlobAlternateLast);
        if (!isDirectory && type != kBlobCms && !everything) continue;  // bound blobs matter to verification only
        if (isDirectory) {
            if (!expect(kCodeDirectoryMagic)) return malformed("code directory has a wrong magic number");
            auto blob = bytesAt(offset, everything ? blobLength : std::min<std::uint64_t>(blobLength, kCodeDirectoryPrefix));
            if (!blob) return unexpected(std::move(blob).error());
            auto cd = parseCodeDirectory(*blob, blobLength);
            if (!cd && cd.error() == kIdentifierBeyondPrefix) {
                // This call may overwrite the window behind the earlier view, which is no longer
                // needed: parseCodeDirectory copies what it keeps.
                blob = bytesAt(offset, blobLength);
                if (!blob) return unexpected(std::move(blob).error());
                cd = parseCodeDirectory(*blob, blobLength);
            }
            if (!cd) return malformed(cd.error());
            // Both values count from the start of the slice. A larger limit would have the page
            // hashes cover the very bytes that hold them.
            if (cd->codeLimit > dataOffset) return malformed("code limit reaches into the signature");
            if (type == kBlobCodeDirectory) {
                // The index may list alternates before the primary directory, so they wait in a
                // list of their own and are appended after the loop. `primary` serves only as a
                // mark that one was found; appending can move the elements, so it must not be
                // dereferenced after that.
                slice.codeDirectories.insert(slice.codeDirectories.begin(), std::move(*cd));
                primary = &slice.codeDirectories.front();
            } else {
                alternates.push_back(std::move(*cd));
            }
            continue;
        }
        // Reached for the CMS blob in both readings and for other blobs only when everything is
        // read. A type without a branch below has its bounds checked and is then ignored.
        auto blob = bytesAt(offset, blobLength);
        if (!blob) return unexpected(std::move(blob).error());
        if (type == kBlobCms) {
            if (!expect(kCmsWrapperMagic)) return malformed("signature blob has a wrong magic number");
            // The 8-byte wrapper header is cut off to leave the bare DER, while the blobs below
            // keep theirs because a special slot's hash covers the whole blob.
            if (blobLength > 8) slice.cms = std::string(blob->substr(8));
        } else if (type == kBlobRequirements) {
            if (!expect(kRequirementsMagic)) return malformed("requirements blob has a wrong magic number");
            slice.boundBlobs[kSlotRequirements] = std::string(*blob);
        } else if (type == kBlobEntitlements) {
            if (!expect(kEntitlementsMagic)) return malformed("entitlements blob has a wrong magic number");
            slice.boundBlobs[kSlotEntitlements] = std::string(*blob);
        } else if (type == kBlobEntitlementsDER) {
            if (!expect(kEntitlementsDERMagic)) return malformed("entitlements blob has a wrong magic number");
            slice.boundBlobs[kSlotEntitlementsDER] = std::string(*blob);
        }
    }
    if (primary == nullptr) return malformed("code signature has no code directory");
    for (auto& cd : alternates) slice.codeDirectories.push_back(std::move(cd));
    return {};
}

}  // namespace

// Slots count backwards from hashOffset: with hashOffset 224 and 32-byte hashes, slot 3 starts at
// 224 - 96 = 128. Slot 0 is refused because it would land on the first code slot. The view points
// into `blob` and is valid only while that string lives unchanged.
std::optional<std::string_view> CodeDirectory::specialSlot(std::uint32_t slot) const {
    if (slot == 0 || slot > specialSlotCount) return std::nullopt;
    std::string_view hash = std::string_view(blob).substr(hashOffset - std::size_t{slot} * hashSize, hashSize);
    if (std::all_of(hash.begin(), hash.end(), [](char c) { return c == 0; })) return std::nullopt;
    return hash;
}

// Checks no range itself: `index` must be below codeSlotCount and the directory complete, since
// only then has parsing proved that the bytes are there.
std::string_view CodeDirectory::codeSlot(std::uint32_t index) const {
    return std::string_view(blob).substr(hashOffset + std::size_t{index} * hashSize, hashSize);
}

// Uses the directory's own hash type, so a SHA-256 directory gives the first 20 of 32 bytes and a
// SHA-1 directory all 20. An empty string means that the hash could not be computed.
std::string CodeDirectory::cdhash() const {
    auto hash = codeHash(hashType, blob);
    return hash ? hash->substr(0, 20) : std::string();
}

// Only the full SHA-256 type counts, so a slice with a SHA-1 primary and a SHA-384 alternate gets
// the primary. The pointer reaches into codeDirectories and must not be kept once that vector
// changes; it is null when there are no directories.
const CodeDirectory* SliceSignature::preferredCodeDirectory() const {
    for (const auto& cd : codeDirectories) {
        if (cd.hashType == kHashSHA256) return &cd;
    }
    return codeDirectories.empty() ? nullptr : &codeDirectories.front();
}

bool MachOSignature::anySigned() const {
    return std::any_of(slices.begin(), slices.end(), [](const auto& s) { return s.hasSignature; });
}
bool MachOSignature::allSigned() const {
    // all_of is true for an empty range, so the first test keeps a file without slices from
    // counting as signed.
    return !slices.empty() && std::all_of(slices.begin(), slices.end(), [](const auto& s) { return s.hasSignature; });
}

std::optional<std::string> codeHash(std::uint8_t hashType, std::string_view bytes) {
    std::size_t size = 0;
    const EVP_MD* md = digestFor(hashType, size);
    if (md == nullptr) return std::nullopt;
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLength = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &outLength, md, nullptr) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), std::min<std::size_t>(size, outLength));
}

// The 64-bit variants are the 32-bit value with 0x01000000 added: 7 is i386 and 0x01000007 is
// x86_64. A value not listed is printed in decimal, so 99 gives "cpu 99".
std::string cpuTypeName(std::uint32_t cpuType) {
    switch (cpuType) {
        case 7: return "i386";
        case 0x01000007: return "x86_64";
        case 12: return "arm";
        case 0x0100000c: return "arm64";
        case 0x0200000c: return "arm64_32";
        case 18: return "ppc";
        case 0x01000012: return "ppc64";
        default: return "cpu " + std::to_string(cpuType);
    }
}

Expected<MachOSignature, MachOReadError> readMachOSignature(const std::filesystem::path& path,
                                                           SignatureReading reading) {
    std::uint64_t fileSize = 0;
    auto fd = openRegular(path, fileSize);
    if (!fd) return unreadable(fd.error());
    std::string head;
    if (fileSize < 8) return unexpected(MachOReadError{MachOReadError::Kind::notMachO, {}});
    if (!readAt(fd->get(), 0, 8, head)) return unreadable(errno);
    const std::uint32_t magic = be32(head, 0);
    MachOSignature signature;
    if (magic == kFatMagic || magic == kFatMagic64) {
        const std::uint32_t count = be32(head, 4);
        // Java class files share the magic number; their version field reads
        // as a count far above any universal file's.
        if (magic == kFatMagic && count >= 45) return unexpected(MachOReadError{MachOReadError::Kind::notMachO, {}});
        if (count == 0 || count > kMaxSlices) return malformed("universal header slice count out of bounds");
        // Offset and size start at byte 8 of an entry, as 32-bit fields in the 20-byte form and
        // 64-bit fields in the 32-byte form. The CPU type in the table is not used; readSlice
        // takes it from the slice's own header.
        const std::size_t entrySize = magic == kFatMagic64 ? 32 : 20;
        if (8 + std::uint64_t{count} * entrySize > fileSize) return malformed("universal header truncated");
        std::string table;
        if (!readAt(fd->get(), 8, count * entrySize, table)) return unreadable(errno);
        for (std::uint32_t i = 0; i < count; ++i) {
            std::size_t at = i * entrySize;
            SliceSignature slice;
            if (magic == kFatMagic64) {
                slice.offset = be64(table, at + 8);
                slice.size = be64(table, at + 16);
            } else {
                slice.offset = be32(table, at + 8);
                slice.size = be32(table, at + 12);
            }
            // The offset is tested first so that the subtraction cannot wrap. With every slice
            // inside the file, readSlice can add positions within the slice to slice.offset
            // without overflow.
            if (slice.offset > fileSize || slice.size > fileSize - slice.offset || slice.size == 0) {
                return malformed("universal slice extends past the end of the file");
            }
            signature.slices.push_back(slice);
        }
    } else {
        const std::uint32_t little = le32(head, 0);
        // A thin file may be in either byte order, while the universal header is read as
        // big-endian only.
        if (magic != kMachMagic32 && magic != kMachMagic64 && little != kMachMagic32 && little != kMachMagic64) {
            return unexpected(MachOReadError{MachOReadError::Kind::notMachO, {}});
        }
        SliceSignature slice;
        slice.size = fileSize;
        signature.slices.push_back(slice);
    }
    // One slice that cannot be read fails the whole file, and the slices read before it are
    // dropped.
    for (auto& slice : signature.slices) {
        if (auto read = readSlice(fd->get(), slice, reading); !read) return unexpected(std::move(read).error());
    }
    return signature;
}

Expected<void, std::string> checkCodePages(const std::filesystem::path& path, const SliceSignature& slice,
                                           const CodeDirectory& cd) {
    std::uint64_t fileSize = 0;
    auto fd = openRegular(path, fileSize);
    if (!fd) return unexpected(std::string(std::strerror(fd.error())));
    // The file has been opened again, so its size may differ from the one seen when the signature
    // was read.
    if (slice.offset + cd.codeLimit > fileSize) return unexpected(std::string("code limit lies past the end of the file"));
    std::size_t digestSize = 0;
    const EVP_MD* md = digestFor(cd.hashType, digestSize);
    if (md == nullptr) return unexpected(std::string("unsupported hash type"));
    const std::uint64_t pageSize = cd.pageSizeLog2 == 0 ? cd.codeLimit : std::uint64_t{1} << cd.pageSizeLog2;
    constexpr std::size_t kChunk = 1024 * 1024;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) return unexpected(std::string("out of memory"));
    // Whole pages per read when they are small, so a large image costs few
    // system calls; a page larger than a read is hashed in pieces.
    const std::uint64_t pagesPerRead = pageSize <= kChunk ? std::max<std::uint64_t>(1, kChunk / pageSize) : 1;
    std::string buffer;
    std::uint64_t bufferStart = 0;
    std::size_t bufferLength = 0;
    for (std::uint32_t page = 0; page < cd.codeSlotCount; ++page) {
        const std::uint64_t start = std::uint64_t{page} * pageSize;
        // The last page may be shorter: with a limit of 10000 and 4096-byte pages, page 2 starts
        // at 8192 and covers 1808 bytes. The subtraction cannot wrap, because parseCodeDirectory
        // tied the slot count to the limit.
        const std::uint64_t length = std::min(pageSize, cd.codeLimit - start);
        if (EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return unexpected(std::string("hash failed"));
        for (std::uint64_t done = 0; done < length;) {
            const std::uint64_t at = start + done;
            // Positions only move forward, so a miss means the buffer is used up. With 4096-byte
            // pages a refill takes 256 pages (1 MiB), or less near the code limit, and no page
            // size makes it larger than 1 MiB.
            if (at < bufferStart || at >= bufferStart + bufferLength) {
                bufferStart = at;
                bufferLength = static_cast<std::size_t>(
                    std::min<std::uint64_t>(pageSize <= kChunk ? pagesPerRead * pageSize : kChunk, cd.codeLimit - at));
                if (!readAt(fd->get(), slice.offset + at, bufferLength, buffer)) {
                    return unexpected(std::string(std::strerror(errno)));
                }
            }
            const std::size_t inBuffer = static_cast<std::size_t>(at - bufferStart);
            const std::size_t piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(bufferLength - inBuffer, length - done));
            EVP_DigestUpdate(context.get(), buffer.data() + inBuffer, piece);
            done += piece;
        }
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int outLength = 0;
        if (EVP_DigestFinal_ex(context.get(), out, &outLength) != 1) return unexpected(std::string("hash failed"));
        std::string_view expected = cd.codeSlot(page);
        // Only hashSize bytes are compared: for truncated SHA-256, the first 20 of the 32
        // computed. The length test keeps memcmp within the bytes the digest wrote.
        if (outLength < cd.hashSize || std::memcmp(out, expected.data(), cd.hashSize) != 0) {
            return unexpected("page " + std::to_string(page) + " of " + cpuTypeName(slice.cpuType) + " modified");
        }
    }
    return {};
}

}  // namespace orvane::platform
