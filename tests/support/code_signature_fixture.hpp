/*
 * Builds signed bundles from the inside out. signCode hashes the files on disk into a seal, then
 * has machOImage produce the executable, whose code directories carry the hashes of that seal and
 * of Info.plist. For each slice, thinImage lays out the code, codeDirectory hashes it page by page
 * and TestIdentity::sign signs the directories when an identity is given. The order matters:
 * whatever is hashed has to be final before the hash is taken. The returned cdhashes can be passed
 * as `nested` when an enclosing bundle is sealed.
 */
#pragma once
// Writes signed code the way the platform's signing tool lays it out: Mach-O
// images (thin or universal) with an embedded signature superblob (code
// directories, optionally a CMS signature by a test certificate), and the
// resource seal of a bundle. Test-only; links OpenSSL and libplist.

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/plist_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// The 0x01000000 bit marks the 64-bit variant of a CPU family.
inline constexpr std::uint32_t kCpuX86_64 = 0x01000007;
inline constexpr std::uint32_t kCpuArm64 = 0x0100000c;

// Returns raw bytes, not hex: 20 for SHA-1 and 32 for SHA-256.
inline std::string digest(const EVP_MD* md, std::string_view bytes) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr);
    return std::string(reinterpret_cast<const char*>(out), length);
}
inline std::string sha256(std::string_view bytes) { return digest(EVP_sha256(), bytes); }

// Which signed attributes of a CMS signature name its code directories.
enum class HashAttributes { both, plist, perType, none };

// A code directory as the CMS signer names it.
struct SignedDirectory {
    // The complete directory bytes, since the hash covers the header as well as the slots.
    std::string blob;
    const EVP_MD* md = nullptr;  // its hash type's digest
};

// A key and a certificate whose common name is `commonName`: self-signed, or
// signed by `issuer`, whose certificates the signature then carries too.
class TestIdentity {
public:
    // Fills in the certificate, then signs it with the issuer's key or its own. The issuer is kept
    // by pointer, so it must outlive this identity.
    explicit TestIdentity(const std::string& commonName, const TestIdentity* issuer = nullptr) {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        if (!key_ || !cert_) throw std::runtime_error("identity");
        // The field counts from zero, so 2 means X.509 version 3.
        X509_set_version(cert_.get(), 2);
        // A CMS signer is named by issuer and serial number, so certificates from one issuer need
        // different serials.
        ASN1_INTEGER_set(X509_get_serialNumber(cert_.get()), serial());
        X509_gmtime_adj(X509_getm_notBefore(cert_.get()), 0);
        // Valid from now for one hour (3600 seconds).
        X509_gmtime_adj(X509_getm_notAfter(cert_.get()), 3600);
        X509_NAME* name = X509_get_subject_name(cert_.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "OU", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("TEAM123456"),
                                   -1, -1, 0);
        // The name is copied, so this has to follow the CN and OU entries; a self-signed
        // certificate would otherwise get an incomplete issuer.
        X509_set_issuer_name(cert_.get(), issuer ? X509_get_subject_name(issuer->cert_.get()) : name);
        X509_set_pubkey(cert_.get(), key_.get());
        // The signature covers the fields set above, so it comes last. X509_sign returns the
        // signature's size, and zero on failure.
        if (X509_sign(cert_.get(), issuer ? issuer->key_.get() : key_.get(), EVP_sha256()) <= 0) {
            throw std::runtime_error("certificate");
        }
        if (issuer) {
            // Nearest issuer first: a leaf under an intermediate under a root carries the
            // intermediate, then the root.
            carried_.push_back(issuer);
            carried_.insert(carried_.end(), issuer->carried_.begin(), issuer->carried_.end());
        }
    }

    // The certificates carried beside this one (by default its issuer's chain).
    void carry(std::vector<const TestIdentity*> certificates) { carried_ = std::move(certificates); }

    // A detached CMS signature over the first directory, DER, whose signed
    // attributes name every directory as `attributes` says.
    std::string sign(const std::vector<SignedDirectory>& directories, HashAttributes attributes = HashAttributes::both) const {
        // The list must not be empty. With an alternate directory present, the signed content is
        // still just the primary one.
        const std::string& content = directories.front().blob;
        // The BIO reads the string in place without copying it, so the directories must stay alive
        // until CMS_final is done.
        std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())),
                                                    BIO_free);
        // The deleter frees the stack alone. The certificates in it still belong to their
        // identities.
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(sk_X509_new_null(),
                                                                          [](STACK_OF(X509)* s) { sk_X509_free(s); });
        for (const TestIdentity* certificate : carried_) sk_X509_push(chain.get(), certificate->cert_.get());
        // CMS_PARTIAL postpones the signing, which leaves room to add signed attributes first.
        // CMS_BINARY keeps line endings in the content from being translated, and CMS_DETACHED
        // leaves the content out of the result.
        const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
        std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
            CMS_sign(cert_.get(), key_.get(), chain.get(), in.get(), flags), CMS_ContentInfo_free);
        if (!cms) throw std::runtime_error("CMS_sign");
        CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
        if (attributes == HashAttributes::both || attributes == HashAttributes::plist) {
            plist_t array = plist_new_array();
            for (const auto& directory : directories) {
                // Cuts a SHA-256 hash from 32 to 20 bytes; a SHA-1 hash is kept whole.
                std::string hash = digest(directory.md, directory.blob).substr(0, 20);
                plist_array_append_item(array, plist_new_data(hash.data(), hash.size()));
            }
            plist_t dict = plist_new_dict();
            // The dictionary takes over the array, as the array took over its items, so a single
            // release of the root covers them.
            plist_dict_set_item(dict, "cdhashes", array);
            std::string xml = serialisePlist(dict, false);
            CMS_signed_add1_attr_by_txt(signer, "1.2.840.113635.100.9.1", V_ASN1_OCTET_STRING, xml.data(),
                                        static_cast<int>(xml.size()));
        }
        if (attributes == HashAttributes::both || attributes == HashAttributes::perType) {
            X509_ATTRIBUTE* attribute = nullptr;
            for (const auto& directory : directories) {
                // Here the hash goes in at full length, next to the OID of its digest, unlike the
                // shortened list above.
                std::string value = hashSequence(directory.md, digest(directory.md, directory.blob));
                // The first directory creates the attribute and later ones add a further value to
                // it. Two directories therefore yield one attribute with two values, and the comma
                // expression hands back the same pointer.
                attribute = attribute == nullptr
                                ? X509_ATTRIBUTE_create_by_txt(nullptr, "1.2.840.113635.100.9.2", V_ASN1_SEQUENCE,
                                                               reinterpret_cast<const unsigned char*>(value.data()),
                                                               static_cast<int>(value.size()))
                                : (X509_ATTRIBUTE_set1_data(attribute, V_ASN1_SEQUENCE, value.data(),
                                                            static_cast<int>(value.size())),
                                   attribute);
            }
            // The signer stores its own copy, which is why the attribute is freed right after.
            CMS_signed_add1_attr(signer, attribute);
            X509_ATTRIBUTE_free(attribute);
        }
        // Digests the content and signs the attributes, so an attribute added after this point
        // would not be covered.
        if (CMS_final(cms.get(), in.get(), nullptr, flags) != 1) throw std::runtime_error("CMS_final");
        unsigned char* der = nullptr;
        // With a null pointer passed in, OpenSSL allocates the buffer, so it is released with
        // OPENSSL_free once copied.
        int length = i2d_CMS_ContentInfo(cms.get(), &der);
        std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
        OPENSSL_free(der);
        return bytes;
    }

private:
    static long serial() {
        // Shared by the identities of the whole process, starting at 1.
        static long next = 1;
        return next++;
    }

    // DER of SEQUENCE { digest OID, OCTET STRING hash } (every part short).
    static std::string hashSequence(const EVP_MD* md, const std::string& hash) {
        unsigned char* oid = nullptr;
        int oidLength = i2d_ASN1_OBJECT(OBJ_nid2obj(EVP_MD_get_type(md)), &oid);
        std::string body(reinterpret_cast<const char*>(oid), static_cast<std::size_t>(oidLength));
        OPENSSL_free(oid);
        body += '\x04';
        // One length byte is enough because DER's short form reaches 127. For SHA-256 the OID
        // takes 11 bytes and the hash 2 + 32, so the body is 45 bytes and the sequence 47.
        body += static_cast<char>(hash.size());
        body += hash;
        return std::string(1, '\x30') + static_cast<char>(body.size()) + body;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, X509_free};
    // Borrowed pointers: whoever is carried must still exist when sign() runs.
    std::vector<const TestIdentity*> carried_;
};

// The choices for one signature. signCode fills in `seal` and `infoPlist` itself, while a direct
// call to machOImage uses them as given.
struct SignRecipe {
    std::string identifier = "com.example.fixture";
    const TestIdentity* identity = nullptr;  // absent: ad-hoc
    // The file's contents, not its path; the same holds for `seal`.
    std::optional<std::string> infoPlist;    // bound in special slot 1
    std::optional<std::string> seal;         // bound in special slot 3
    bool sha1WithAlternate = false;          // a SHA-1 primary directory and a SHA-256 alternate
    HashAttributes hashAttributes = HashAttributes::both;  // with an identity
    // Changes the seal's XML before it is written and bound.
    std::function<std::string(std::string)> editSeal;
    // An exponent: 12 gives pages of 4096 bytes.
    std::uint8_t pageSizeLog2 = 12;
};

namespace detail {

// The signature blobs and the universal header use this byte order, while the thin image's header
// uses putLE32. 0xfade0c02 comes out as FA DE 0C 02.
inline void putBE32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}
inline void putBE64(std::string& out, std::uint64_t v) {
    putBE32(out, static_cast<std::uint32_t>(v >> 32));
    putBE32(out, static_cast<std::uint32_t>(v));
}
inline void putLE32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// A version 0x20400 code directory over code[0, codeLimit).
inline std::string codeDirectory(const std::string& code, std::size_t codeLimit, const SignRecipe& recipe, bool sha1) {
    const EVP_MD* md = sha1 ? EVP_sha1() : EVP_sha256();
    const std::uint8_t hashSize = sha1 ? 20 : 32;
    // Slots are numbered from 1 up to the highest in use, so binding a seal takes three slots even
    // when the lower ones have nothing to bind.
    const std::uint32_t specialSlots = recipe.seal ? 3 : recipe.infoPlist ? 1 : 0;
    const std::size_t pageSize = std::size_t{1} << recipe.pageSizeLog2;
    // Rounds up, so a partial last page gets its own slot: 5000 bytes in 4096-byte pages need 2
    // slots, the second hashing the remaining 904 bytes without padding.
    const std::uint32_t codeSlots = static_cast<std::uint32_t>((codeLimit + pageSize - 1) / pageSize);
    // The size of the fixed fields written below: nine 32-bit values, four single bytes, four
    // 32-bit values and four 64-bit values make 36 + 4 + 16 + 32 = 88. Adding a field means
    // changing this too.
    const std::uint32_t header = 88;
    const std::uint32_t identOffset = header;
    // Points at the first code slot, past the special slots, which are found by counting backwards
    // from it. For the default identifier (19 characters and a NUL) with three SHA-256 special
    // slots it is 88 + 20 + 96 = 204.
    const std::uint32_t hashOffset =
        identOffset + static_cast<std::uint32_t>(recipe.identifier.size() + 1) + specialSlots * hashSize;
    const std::uint32_t length = hashOffset + codeSlots * hashSize;
    std::string cd;
    putBE32(cd, 0xfade0c02);
    putBE32(cd, length);
    putBE32(cd, 0x20400);
    putBE32(cd, recipe.identity ? 0 : 0x2);  // adhoc
    putBE32(cd, hashOffset);
    putBE32(cd, identOffset);
    putBE32(cd, specialSlots);
    putBE32(cd, codeSlots);
    putBE32(cd, static_cast<std::uint32_t>(codeLimit));
    cd += static_cast<char>(hashSize);
    cd += static_cast<char>(sha1 ? 1 : 2);
    cd += '\0';  // platform
    cd += static_cast<char>(recipe.pageSizeLog2);
    putBE32(cd, 0);   // spare2
    putBE32(cd, 0);   // scatter
    putBE32(cd, 0);   // team
    putBE32(cd, 0);   // spare3
    putBE64(cd, 0);   // codeLimit64
    putBE64(cd, 0);   // execSegBase
    putBE64(cd, 0);   // execSegLimit
    putBE64(cd, 0);   // execSegFlags
    cd += recipe.identifier;
    cd += '\0';
    // Special slots, highest number first.
    for (std::uint32_t slot = specialSlots; slot >= 1; --slot) {
        // A slot with nothing bound stays all zero, as slot 2 does whenever a seal is bound.
        std::string hash(hashSize, '\0');
        if (slot == 3 && recipe.seal) hash = digest(md, *recipe.seal).substr(0, hashSize);
        if (slot == 1 && recipe.infoPlist) hash = digest(md, *recipe.infoPlist).substr(0, hashSize);
        cd += hash;
    }
    for (std::uint32_t page = 0; page < codeSlots; ++page) {
        std::size_t start = page * pageSize;
        cd += digest(md, std::string_view(code).substr(start, std::min(pageSize, codeLimit - start))).substr(0, hashSize);
    }
    return cd;
}

// Room for the CMS signature, whose size is not yet known when the load command has to announce
// the signature's size.
inline constexpr std::size_t kSignatureReserve = 16 * 1024;

// A thin little-endian 64-bit image: header, one LC_CODE_SIGNATURE, the code
// and the signature at the end. cdhashes receives each directory's hash.
inline std::string thinImage(std::uint32_t cpuType, const std::string& body, const SignRecipe* recipe,
                             std::vector<std::string>* cdhashes) {
    std::string image;
    putLE32(image, 0xfeedfacf);
    putLE32(image, cpuType);
    putLE32(image, 0);
    putLE32(image, 2);  // executable
    putLE32(image, recipe ? 1 : 0);
    putLE32(image, recipe ? 16 : 0);
    putLE32(image, 0);
    putLE32(image, 0);
    // The header is eight 32-bit values, so the load command starts at byte 32.
    const std::size_t commandsAt = image.size();
    // Holds the load command's place, so the code after it does not move when the real command is
    // filled in.
    if (recipe) image += std::string(16, '\0');
    image += body;
    if (!recipe) return image;
    while (image.size() % 16 != 0) image += '\0';
    // Both the end of the hashed code and the file offset of the signature. A signed 100-byte body
    // gives 32 + 16 + 100 = 148, padded to 160.
    const std::size_t codeLimit = image.size();
    // Sizes first: the load command is part of the hashed code.
    std::vector<std::string> directories;
    // A directory's size depends on the code's length and the recipe but not on the code's bytes,
    // so zeros serve for measuring.
    const std::size_t cdSizeGuess =
        codeDirectory(std::string(codeLimit, '\0'), codeLimit, *recipe, recipe->sha1WithAlternate).size() +
        (recipe->sha1WithAlternate ? codeDirectory(std::string(codeLimit, '\0'), codeLimit, *recipe, false).size() : 0);
    // The superblob header, up to three index entries of 8 bytes, the directories, the CMS
    // wrapper's 8-byte header and the reserve.
    const std::size_t dataSize = 12 + 3 * 8 + cdSizeGuess + 8 + kSignatureReserve;
    std::string command;
    putLE32(command, 0x1d);
    putLE32(command, 16);
    putLE32(command, static_cast<std::uint32_t>(codeLimit));
    putLE32(command, static_cast<std::uint32_t>(dataSize));
    // Has to be in place before the directories are made, since their page hashes cover it.
    image.replace(commandsAt, 16, command);

    // The primary directory goes first; the code below picks SHA-1 by testing for index 0.
    directories.push_back(codeDirectory(image, codeLimit, *recipe, recipe->sha1WithAlternate));
    if (recipe->sha1WithAlternate) directories.push_back(codeDirectory(image, codeLimit, *recipe, false));
    std::string cmsWrapper;
    putBE32(cmsWrapper, 0xfade0b01);
    std::vector<SignedDirectory> signedDirectories;
    for (std::size_t i = 0; i < directories.size(); ++i) {
        signedDirectories.push_back({directories[i], recipe->sha1WithAlternate && i == 0 ? EVP_sha1() : EVP_sha256()});
    }
    // Without an identity the wrapper is still written, as a bare 8-byte header.
    std::string cms = recipe->identity ? recipe->identity->sign(signedDirectories, recipe->hashAttributes) : std::string();
    putBE32(cmsWrapper, static_cast<std::uint32_t>(8 + cms.size()));
    cmsWrapper += cms;

    // Slot 0 holds the primary directory, 0x1000 the alternate and 0x10000 the CMS wrapper.
    std::vector<std::pair<std::uint32_t, std::string>> blobs{{0, directories.front()}};
    if (recipe->sha1WithAlternate) blobs.emplace_back(0x1000, directories[1]);
    blobs.emplace_back(0x10000, cmsWrapper);
    std::string index;
    std::string payload;
    const std::size_t headerSize = 12 + 8 * blobs.size();
    for (const auto& [type, blob] : blobs) {
        putBE32(index, type);
        // Offsets count from the start of the superblob. With two blobs the header takes 12 + 16 =
        // 28 bytes, so the first blob sits at 28.
        putBE32(index, static_cast<std::uint32_t>(headerSize + payload.size()));
        payload += blob;
    }
    std::string superblob;
    putBE32(superblob, 0xfade0cc0);
    // The length in use, without the padding added below.
    putBE32(superblob, static_cast<std::uint32_t>(headerSize + payload.size()));
    putBE32(superblob, static_cast<std::uint32_t>(blobs.size()));
    superblob += index + payload;
    // The announced size is already part of the hashed code, so the signature cannot grow past it;
    // a shorter one is padded up to exactly that size.
    if (superblob.size() > dataSize) throw std::runtime_error("signature reserve too small");
    superblob.resize(dataSize, '\0');
    image += superblob;
    if (cdhashes) {
        for (std::size_t i = 0; i < directories.size(); ++i) {
            // A cdhash is the directory's digest by its own hash type, cut to 20 bytes.
            cdhashes->push_back(digest(recipe->sha1WithAlternate && i == 0 ? EVP_sha1() : EVP_sha256(), directories[i])
                                    .substr(0, 20));
        }
    }
    return image;
}

}  // namespace detail

struct Slice {
    std::uint32_t cpuType = kCpuArm64;
    std::string body;  // the bytes after the load commands
};

// One slice: a thin image; several: a universal file with 4 KiB-aligned
// slices. Without `recipe` the images carry no signature.
inline std::string machOImage(const std::vector<Slice>& slices, const SignRecipe* recipe,
                              std::vector<std::string>* cdhashes = nullptr) {
    // An empty list does not come this way: it yields a universal header with no entries.
    if (slices.size() == 1) return detail::thinImage(slices[0].cpuType, slices[0].body, recipe, cdhashes);
    std::vector<std::string> images;
    // The hashes are appended slice by slice, so two slices with alternates give primary,
    // alternate, primary, alternate.
    for (const auto& slice : slices) images.push_back(detail::thinImage(slice.cpuType, slice.body, recipe, cdhashes));
    std::string file;
    detail::putBE32(file, 0xcafebabe);
    detail::putBE32(file, static_cast<std::uint32_t>(slices.size()));
    // The first slice starts on the second 4 KiB block, which leaves room for the 8-byte header
    // and 20 bytes per slice.
    std::size_t offset = 4096;
    std::string table;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        detail::putBE32(table, slices[i].cpuType);
        detail::putBE32(table, 0);
        detail::putBE32(table, static_cast<std::uint32_t>(offset));
        detail::putBE32(table, static_cast<std::uint32_t>(images[i].size()));
        // The alignment as a power of two: 2^12 = 4096.
        detail::putBE32(table, 12);
        // Must round the same way as the padding below, or the table would point beside the
        // slices. After a first slice of 5000 bytes, the second starts at 4096 + 8192 = 12288.
        offset += (images[i].size() + 4095) / 4096 * 4096;
    }
    file += table;
    for (const auto& image : images) {
        file.resize((file.size() + 4095) / 4096 * 4096, '\0');
        file += image;
    }
    return file;
}

// The XML resource seal of everything below `root` except the signature
// folder and `unsealed` paths; paths in `nested` are sealed by their cdhash and
// not entered.
inline std::string sealOf(const std::filesystem::path& root, const std::vector<std::string>& unsealed,
                          const std::map<std::string, std::string>& nested = {}) {
    namespace fs = std::filesystem;
    plist_t files2 = plist_new_dict();
    for (auto walk = fs::recursive_directory_iterator(root); walk != fs::recursive_directory_iterator(); ++walk) {
        std::string relative = walk->path().lexically_relative(root).string();
        // Matches the folder directly below the root only. One deeper down is sealed like other
        // content, unless its bundle is listed in `nested`.
        if (relative == "_CodeSignature") {
            walk.disable_recursion_pending();
            continue;
        }
        // Compares exact paths. Naming a folder here does not exclude the files inside it.
        if (std::find(unsealed.begin(), unsealed.end(), relative) != unsealed.end()) continue;
        plist_t entry = plist_new_dict();
        // Looked up before the file type, so a nested bundle folder gets an entry although plain
        // folders do not.
        if (auto found = nested.find(relative); found != nested.end()) {
            if (walk->is_directory() && !walk->is_symlink()) walk.disable_recursion_pending();
            plist_dict_set_item(entry, "cdhash", plist_new_data(found->second.data(), found->second.size()));
        } else if (walk->is_symlink()) {
            // Records the target as stored in the link. Links are tested before regular files
            // because is_regular_file() follows them.
            plist_dict_set_item(entry, "symlink", plist_new_string(fs::read_symlink(walk->path()).c_str()));
        } else if (walk->is_regular_file()) {
            std::string hash = sha256(readFile(walk->path()));
            plist_dict_set_item(entry, "hash2", plist_new_data(hash.data(), hash.size()));
        } else {
            // Folders get no entry of their own, and no dictionary has taken this node over yet,
            // so it is freed here.
            plist_free(entry);
            continue;
        }
        plist_dict_set_item(files2, relative.c_str(), entry);
    }
    plist_t seal = plist_new_dict();
    // The older list is present but empty; the entries go into files2.
    plist_dict_set_item(seal, "files", plist_new_dict());
    plist_dict_set_item(seal, "files2", files2);
    return serialisePlist(seal, false);
}

// Signs the code whose seal root is `root`: seals the files there, then writes
// the main executable `executable` (relative to root) from `body`, binding
// `infoPlist` (relative to root) and the seal. Returns the executable's
// cdhashes (the primary directory's first).
inline std::vector<std::string> signCode(const std::filesystem::path& root, const std::string& executable,
                                         const std::string& infoPlist, const std::vector<Slice>& slices,
                                         SignRecipe recipe, const std::map<std::string, std::string>& nested = {}) {
    // The executable is left out because it will contain the seal's hash, so sealing it would be
    // circular. Info.plist is bound through its own slot instead.
    std::string seal = sealOf(root, {executable, infoPlist}, nested);
    // Runs before the seal is stored and bound, so an edited seal still matches the hash in the
    // signature while it may disagree with the files.
    if (recipe.editSeal) seal = recipe.editSeal(std::move(seal));
    std::filesystem::create_directories(root / "_CodeSignature");
    writeFile(root / "_CodeSignature" / "CodeResources", seal);
    recipe.seal = seal;
    // Info.plist has to be in its final form by now. Changing it later breaks the hash bound in
    // slot 1.
    recipe.infoPlist = readFile(root / infoPlist);
    std::vector<std::string> cdhashes;
    std::filesystem::create_directories((root / executable).parent_path());
    writeFile(root / executable, machOImage(slices, &recipe, &cdhashes));
    ::chmod((root / executable).c_str(), 0755);
    return cdhashes;
}

}  // namespace orvane::testing
