#include "core/platform/codesign/bundle_signature_verifier.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <system_error>

#include "core/base/hex.hpp"
#include "core/platform/codesign/cms_signature.hpp"
#include "core/platform/codesign/code_resources_seal.hpp"
#include "core/platform/codesign/mach_o_signature.hpp"
#include "core/platform/file_reading.hpp"
#include "core/platform/property_list.hpp"
#include "core/platform/unique_fd.hpp"

namespace orvane::platform {

namespace fs = std::filesystem;

namespace {

using Result = Expected<void, std::string>;

constexpr int kMaxNesting = 16;

// Where a bundle keeps its code: the folder the seal's paths are relative to,
// its Info.plist and its main executable (both relative to the root).
struct BundleLayout {
    fs::path folder;  // the bundle itself
    fs::path root;
    std::string infoPlist;
    std::optional<std::string> executable;
    bool contentsLayout = false;  // X/Contents/..., as apps, plug-ins and XPC services are

    fs::path seal() const { return root / "_CodeSignature" / "CodeResources"; }
};

bool isDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

BundleLayout layoutOf(const fs::path& bundle) {
    BundleLayout layout;
    layout.folder = bundle;
    if (isDirectory(bundle / "Contents")) {
        layout.root = bundle / "Contents";
        layout.infoPlist = "Info.plist";
        layout.contentsLayout = true;
    } else {
        // A framework's current version is a link inside the framework.
        std::error_code error;
        fs::path current = bundle / "Versions" / "Current";
        fs::path resolved = fs::canonical(current, error);
        fs::path base = fs::canonical(bundle, error);
        bool inside = !error && resolved.parent_path() == base / "Versions";
        layout.root = inside && isDirectory(resolved) ? bundle / "Versions" / resolved.filename() : bundle;
        layout.infoPlist = isDirectory(layout.root / "Resources") ? "Resources/Info.plist" : "Info.plist";
    }
    if (auto info = readPropertyListFile(layout.root / layout.infoPlist)) {
        if (const std::string* name = info->text("CFBundleExecutable")) {
            // A name that is a path could point anywhere.
            if (!name->empty() && name->find('/') == std::string::npos && *name != "." && *name != "..") {
                layout.executable = layout.contentsLayout ? "MacOS/" + *name : *name;
            }
        }
    }
    return layout;
}

std::string hex(std::string_view bytes) { return lowerHex(bytes); }

// The SHA-256 (or another code-directory hash) of a regular file, never
// following a link at the last component. nullopt: no such regular file.
std::optional<std::string> hashRegularFile(const fs::path& path, std::uint8_t hashType) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.valid()) return std::nullopt;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    const EVP_MD* md = hashType == kHashSHA1 ? EVP_sha1() : hashType == kHashSHA384 ? EVP_sha384() : EVP_sha256();
    std::size_t size = hashType == kHashSHA1 || hashType == kHashSHA256Truncated ? 20 : hashType == kHashSHA384 ? 48 : 32;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), md, nullptr) != 1) return std::nullopt;
    // Sized by the file: seals list thousands of small files.
    std::string buffer(static_cast<std::size_t>(std::clamp<off_t>(info.st_size, 1, 256 * 1024)), '\0');
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), out, &length) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out), std::min<std::size_t>(size, length));
}

Unexpected<std::string> failure(const fs::path& path, std::string_view what, std::string_view detail = {}) {
    std::string line = path.string() + ": " + std::string(what);
    if (!detail.empty()) line += " (" + std::string(detail) + ")";
    return unexpected(std::move(line));
}

constexpr std::string_view kModified = "invalid signature (code or signature modified)";
constexpr std::string_view kBadFormat = "invalid or unsupported format for signature";
constexpr std::string_view kSealBroken = "a sealed resource is missing or invalid";
constexpr std::string_view kNestedBroken = "nested code is modified or invalid";

// What the main executable and the seal of one bundle hold.
struct BundleSignatureData {
    BundleLayout layout;
    std::optional<MachOSignature> machO;  // the executable is a Mach-O image
    std::optional<std::string> sealBytes;
};

// Reads what is there; a failure is a (state, reason) pair for inspect and verify.
struct ReadFailure {
    CodeSignState state;
    std::string reason;
};

Expected<BundleSignatureData, ReadFailure> readSignatureData(const fs::path& bundle, SignatureReading reading) {
    BundleSignatureData data;
    data.layout = layoutOf(bundle);
    if (data.layout.executable) {
        fs::path executable = data.layout.root / *data.layout.executable;
        if (pathExists(executable)) {
            auto read = readMachOSignature(executable, reading);
            if (read) {
                data.machO = std::move(*read);
            } else if (read.error().kind == MachOReadError::Kind::malformed) {
                return unexpected(ReadFailure{CodeSignState::invalid,
                                              failure(executable, kBadFormat, read.error().reason).error});
            } else if (read.error().kind == MachOReadError::Kind::unreadable) {
                return unexpected(ReadFailure{CodeSignState::unknown,
                                              failure(executable, "cannot read the executable", read.error().reason).error});
            }
        }
    }
    fs::path seal = data.layout.seal();
    if (pathExists(seal)) {
        auto bytes = readRegularFile(seal, kMaxSealBytes);
        if (!bytes) {
            bool tooLarge = bytes.error().kind == FileReadError::Kind::tooLarge;
            return unexpected(ReadFailure{tooLarge ? CodeSignState::invalid : CodeSignState::unknown,
                                          failure(seal, tooLarge ? "resource seal too large" : "cannot read the resource seal").error});
        }
        data.sealBytes = std::move(*bytes);
    }
    return data;
}

bool hasSignatureData(const BundleSignatureData& data) {
    return data.sealBytes.has_value() || (data.machO && data.machO->anySigned());
}

// The special slots of one code directory: what it binds beside the code
// (Info.plist, the seal, requirements, entitlements).
Result checkSpecialSlots(const fs::path& executable, const SliceSignature& slice, const CodeDirectory& cd,
                         const std::optional<fs::path>& infoPlist, const std::optional<std::string>& sealBytes) {
    if (auto slot = cd.specialSlot(kSlotInfoPlist)) {
        auto hash = infoPlist ? hashRegularFile(*infoPlist, cd.hashType) : std::nullopt;
        if (!hash || *hash != *slot) {
            return failure(executable, "invalid Info.plist (plist or signature have been modified)");
        }
    }
    if (auto slot = cd.specialSlot(kSlotResourceDirectory)) {
        if (!sealBytes) return failure(executable, "code has no resources but signature indicates they must be present");
        if (codeHash(cd.hashType, *sealBytes) != std::string(*slot)) {
            return failure(executable, "invalid resource directory (directory or signature have been modified)");
        }
    }
    for (std::uint32_t bound : {kSlotRequirements, kSlotEntitlements, kSlotEntitlementsDER}) {
        auto slot = cd.specialSlot(bound);
        if (!slot) continue;
        auto blob = slice.boundBlobs.find(bound);
        if (blob == slice.boundBlobs.end() || codeHash(cd.hashType, blob->second) != std::string(*slot)) {
            return failure(executable, kModified, bound == kSlotRequirements ? "requirements" : "entitlements");
        }
    }
    return {};
}

// The full hash of a code directory as the per-type signed attribute holds it,
// with the digest's NID; nullopt for a type that attribute cannot name.
std::optional<std::pair<int, std::string>> fullCodeDirectoryHash(const CodeDirectory& cd) {
    const EVP_MD* md = nullptr;
    switch (cd.hashType) {
        case kHashSHA1: md = EVP_sha1(); break;
        case kHashSHA256:
        case kHashSHA256Truncated: md = EVP_sha256(); break;
        case kHashSHA384: md = EVP_sha384(); break;
        default: return std::nullopt;
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(cd.blob.data(), cd.blob.size(), out, &length, md, nullptr) != 1) return std::nullopt;
    return std::make_pair(EVP_MD_get_type(md), std::string(reinterpret_cast<const char*>(out), length));
}

// The slice's signer, unless the signature is ad-hoc: its signature holds over
// the primary code directory, every other code directory is named by a signed
// attribute, and the carried certificates sign each other.
Result checkSigner(const fs::path& executable, const SliceSignature& slice) {
    const CodeDirectory& primary = slice.codeDirectories.front();
    if (!slice.cms) {
        if ((primary.flags & kCodeDirectoryFlagAdhoc) == 0) {
            return failure(executable, kBadFormat, "signature has no signer and is not ad-hoc");
        }
        return {};
    }
    // The signer signs the primary code directory; the alternates only through
    // its signed attributes, which an alternate must be named in.
    auto signer = verifyCmsSignature(*slice.cms, primary.blob);
    if (!signer) return failure(executable, kModified, signer.error());
    for (std::size_t i = 1; i < slice.codeDirectories.size(); ++i) {
        const CodeDirectory& cd = slice.codeDirectories[i];
        auto full = fullCodeDirectoryHash(cd);
        if (!full || !signer->names(cd.cdhash(), full->first, full->second)) {
            return failure(executable, kModified,
                           "code directory " + hex(cd.cdhash()) + " of " + cpuTypeName(slice.cpuType) +
                               " is not named by the signature");
        }
    }
    return {};
}

// Every slice signed and its signer sound, and every code directory of every
// slice consistent with the code, page by page, and with what its special
// slots bind.
Result checkImage(const fs::path& executable, const MachOSignature& image, const std::optional<fs::path>& infoPlist,
                  const std::optional<std::string>& sealBytes) {
    if (!image.allSigned()) return failure(executable, kBadFormat, "a slice is not signed");
    for (const auto& slice : image.slices) {
        if (auto signer = checkSigner(executable, slice); !signer) return signer;
        for (const auto& cd : slice.codeDirectories) {
            if (auto pages = checkCodePages(executable, slice, cd); !pages) return failure(executable, kModified, pages.error());
            if (auto slots = checkSpecialSlots(executable, slice, cd, infoPlist, sealBytes); !slots) return slots;
        }
    }
    return {};
}

// Files a seal never lists: the signature itself and what the executable's
// signature binds, and the usual omissions of the signing tool's rules.
bool exemptFromSeal(const std::string& relative, const BundleLayout& layout, bool infoPlistBound) {
    if (relative == "_CodeSignature" || relative.rfind("_CodeSignature/", 0) == 0) return true;
    if (layout.executable && relative == *layout.executable) return true;
    // Left out only when the executable's signature binds it instead.
    if (relative == layout.infoPlist) return infoPlistBound;
    if (relative == "PkgInfo" || relative == "_MASReceipt/receipt") return true;
    std::string name = fs::path(relative).filename().string();
    if (name == ".DS_Store") return true;
    if (name == "locversion.plist" && fs::path(relative).parent_path().extension() == ".lproj") return true;
    return false;
}

bool isCodeBundleName(const fs::path& name) {
    static const std::set<std::string> kExtensions{".app", ".framework", ".bundle", ".plugin", ".appex", ".xpc"};
    return kExtensions.count(name.extension().string()) != 0;
}

// Folders whose direct children are code that deep verification visits.
bool inCodeFolder(const std::string& relative) {
    std::string parent = fs::path(relative).parent_path().string();
    return parent == "Frameworks" || parent == "Helpers" || parent == "PlugIns" || parent == "XPCServices" ||
           parent == "Library/LoginItems";
}

bool linkStaysInside(const std::string& relativeToFolder, const std::string& target) {
    if (target.empty() || target.front() == '/') return false;
    fs::path combined = (fs::path(relativeToFolder).parent_path() / target).lexically_normal();
    auto first = combined.begin();
    return first == combined.end() || (*first != ".." && combined.string() != "..");
}

bool isMachOFile(const fs::path& path) {
    auto read = readMachOSignature(path);
    return read || read.error().kind == MachOReadError::Kind::malformed;
}

Result verifyBundleAt(const fs::path& bundle, int depth, std::vector<std::string>* cdhashes);

// Nested code that is a single image (a helper tool, a library).
Result verifyImageAt(const fs::path& path, std::vector<std::string>* cdhashes) {
    auto read = readMachOSignature(path);
    if (!read) {
        if (read.error().kind == MachOReadError::Kind::notMachO) return {};
        return failure(path, kBadFormat, read.error().reason);
    }
    if (!read->anySigned()) return {};
    if (auto checked = checkImage(path, *read, std::nullopt, std::nullopt); !checked) return checked;
    for (const auto& slice : read->slices) {
        for (const auto& cd : slice.codeDirectories) cdhashes->push_back(cd.cdhash());
    }
    return {};
}

Result verifyNested(const fs::path& path, bool directory, const std::optional<std::string>& sealedCdhash, int depth) {
    std::vector<std::string> cdhashes;
    Result nested = directory ? verifyBundleAt(path, depth + 1, &cdhashes) : verifyImageAt(path, &cdhashes);
    if (!nested) return nested;
    if (sealedCdhash && std::find(cdhashes.begin(), cdhashes.end(), *sealedCdhash) == cdhashes.end()) {
        return failure(path, kNestedBroken, "code directory hash " + hex(*sealedCdhash) + " not matched");
    }
    return {};
}

// Every sealed item as sealed; strictly, nothing unsealed and no link leaving
// the bundle; and every piece of nested code verified in turn.
Result checkSealAndNested(const BundleSignatureData& data, const std::optional<CodeResourcesSeal>& seal, int depth) {
    const BundleLayout& layout = data.layout;
    const fs::path& root = layout.root;
    bool infoPlistBound = data.machO && data.machO->allSigned();
    if (infoPlistBound) {
        for (const auto& slice : data.machO->slices) {
            for (const auto& cd : slice.codeDirectories) infoPlistBound = infoPlistBound && cd.specialSlot(kSlotInfoPlist);
        }
    }
    std::set<std::string> nestedSealed;
    if (seal) {
        for (const auto& [relative, entry] : seal->files) {
            fs::path path = root / relative;
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) {
                if (entry.optional) continue;
                return failure(layout.folder, kSealBroken, "file missing: " + path.string());
            }
            if (entry.symlinkTarget) {
                std::string target(4096, '\0');
                ssize_t length = S_ISLNK(info.st_mode) ? ::readlink(path.c_str(), target.data(), target.size()) : -1;
                if (length < 0 || std::string_view(target.data(), static_cast<std::size_t>(length)) != *entry.symlinkTarget) {
                    return failure(layout.folder, kSealBroken, "symbolic link modified: " + path.string());
                }
            } else if (entry.hash2) {
                if (hashRegularFile(path, kHashSHA256) != *entry.hash2) {
                    return failure(layout.folder, kSealBroken, "file modified: " + path.string());
                }
            }
            if (entry.cdhash) {
                // Nested code is verified where it lies, never through a link.
                if (S_ISLNK(info.st_mode)) return failure(layout.folder, kNestedBroken, "nested code is a link: " + path.string());
                nestedSealed.insert(relative);
                if (auto nested = verifyNested(path, S_ISDIR(info.st_mode), entry.cdhash, depth); !nested) {
                    return failure(layout.folder, kNestedBroken, nested.error());
                }
            }
        }
    }

    // The walk: unsealed files (with a seal), links out of the bundle, and
    // nested code the seal does not name.
    std::error_code error;
    fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
    if (error) return failure(root, "cannot read the bundle", error.message());
    for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
        if (error) return failure(root, "cannot read the bundle", error.message());
        const fs::path& path = walk->path();
        std::string relative = path.lexically_relative(root).string();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return failure(path, "cannot read the bundle", std::strerror(errno));
        const bool directory = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode)) {
            std::error_code linkError;
            fs::path target = fs::read_symlink(path, linkError);
            std::string fromFolder = path.lexically_relative(layout.folder).string();
            if (seal && (linkError || !linkStaysInside(fromFolder, target.string()))) {
                return failure(path, "invalid destination for symbolic link in bundle", target.string());
            }
        }
        if (nestedSealed.count(relative) != 0) {
            if (directory) walk.disable_recursion_pending();
            continue;
        }
        const bool nestedBundle = directory && (inCodeFolder(relative) ? isCodeBundleName(path.filename())
                                                                       : path.extension() == ".app");
        if (nestedBundle) {
            walk.disable_recursion_pending();
            if (seal) return failure(layout.folder, kSealBroken, "file added: " + path.string());
            if (auto nested = verifyNested(path, true, std::nullopt, depth); !nested) {
                return failure(layout.folder, kNestedBroken, nested.error());
            }
            continue;
        }
        if (directory) continue;
        if (seal && seal->files.count(relative) == 0 && !exemptFromSeal(relative, layout, infoPlistBound)) {
            return failure(layout.folder, kSealBroken, "file added: " + path.string());
        }
        if (S_ISREG(info.st_mode) && inCodeFolder(relative) && isMachOFile(path)) {
            if (auto nested = verifyNested(path, false, std::nullopt, depth); !nested) {
                return failure(layout.folder, kNestedBroken, nested.error());
            }
        }
    }
    if (seal && layout.contentsLayout) {
        // Only Contents belongs in an app's folder.
        for (const auto& entry : fs::directory_iterator(layout.folder, error)) {
            if (entry.path().filename() != "Contents") {
                return failure(layout.folder, "unsealed contents present in the bundle root", entry.path().filename().string());
            }
        }
    }
    return {};
}

Result verifyBundleAt(const fs::path& bundle, int depth, std::vector<std::string>* cdhashes) {
    if (depth > kMaxNesting) return failure(bundle, kNestedBroken, "nested too deeply");
    if (!isDirectory(bundle)) return failure(bundle, "No such file or directory");
    auto data = readSignatureData(bundle, SignatureReading::everything);
    if (!data) return unexpected(std::move(data).error().reason);
    const BundleLayout& layout = data->layout;
    std::optional<CodeResourcesSeal> seal;
    if (data->sealBytes) {
        auto parsed = parseCodeResourcesSeal(*data->sealBytes);
        if (!parsed) return failure(layout.seal(), "invalid resource directory (directory or signature have been modified)", parsed.error());
        seal = std::move(*parsed);
    }
    if (data->machO && data->machO->anySigned()) {
        fs::path executable = layout.root / *layout.executable;
        if (auto checked = checkImage(executable, *data->machO, layout.root / layout.infoPlist, data->sealBytes);
            !checked) {
            return checked;
        }
        if (seal) {
            for (const auto& slice : data->machO->slices) {
                for (const auto& cd : slice.codeDirectories) {
                    // An unbound seal could be rewritten along with the files.
                    if (!cd.specialSlot(kSlotResourceDirectory)) {
                        return failure(executable, "invalid resource directory (directory or signature have been modified)",
                                       "the signature does not bind the resource seal");
                    }
                }
            }
        }
        if (cdhashes != nullptr) {
            for (const auto& slice : data->machO->slices) {
                for (const auto& cd : slice.codeDirectories) cdhashes->push_back(cd.cdhash());
            }
        }
    } else if (seal && data->machO) {
        // A sealed bundle leaves its Mach-O executable out of the seal, so it must carry its own signature.
        return failure(layout.root / *layout.executable, "code object is not signed at all");
    }
    return checkSealAndNested(*data, seal, depth);
}

}  // namespace

CodeSignatureResult BundleSignatureVerifier::inspect(const fs::path& bundleURL) const {
    if (!isDirectory(bundleURL)) return {CodeSignState::unknown, std::nullopt};
    auto data = readSignatureData(bundleURL, SignatureReading::headersOnly);
    if (!data) return {data.error().state, std::nullopt};
    if (!hasSignatureData(*data)) return {CodeSignState::unsigned_, std::nullopt};
    if (data->sealBytes && !parseCodeResourcesSeal(*data->sealBytes)) return {CodeSignState::invalid, std::nullopt};
    if (!data->machO) return {CodeSignState::adHoc, "Ad-Hoc"};  // a seal with no identity
    // The seal leaves a Mach-O executable to its own signature.
    if (!data->machO->anySigned()) return {CodeSignState::invalid, std::nullopt};
    // A display reading: what the signature data says, parsed and bounded but
    // not verified (no code page, no signer's signature, no special slot).
    if (!data->machO->allSigned()) return {CodeSignState::invalid, std::nullopt};
    for (const auto& slice : data->machO->slices) {
        if (!slice.cms && (slice.codeDirectories.front().flags & kCodeDirectoryFlagAdhoc) == 0) {
            return {CodeSignState::invalid, std::nullopt};  // neither signed nor ad-hoc
        }
    }
    const SliceSignature& first = data->machO->slices.front();
    if (!first.cms) return {CodeSignState::adHoc, "Ad-Hoc"};
    auto name = cmsSignerCommonName(*first.cms);
    if (!name) return {CodeSignState::invalid, std::nullopt};
    return {CodeSignState::developerID, std::move(*name)};
}

Result BundleSignatureVerifier::verify(const fs::path& bundleURL) const {
    return verifyBundleAt(bundleURL, 0, nullptr);
}

}  // namespace orvane::platform
