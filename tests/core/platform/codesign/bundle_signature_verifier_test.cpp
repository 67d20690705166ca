/*
 * Builds app bundles with made-up code and signatures and checks the two operations of
 * BundleSignatureVerifier: inspect(), a quick reading that tells what kind of signature is there,
 * and verify(), the full check that gives a reason on failure. A typical test writes and signs a
 * bundle, confirms that it passes, damages one thing and looks for the expected reason. The
 * helpers sign inner code before outer code, because the outer seal records the hash of the inner
 * one. Later tests turn to signer data, seals and corrupt binary fields, and end with random
 * damage.
 */
#include "core/platform/codesign/bundle_signature_verifier.hpp"

#include <gtest/gtest.h>

#include <random>

#include "core/platform/codesign/mach_o_signature.hpp"
#include "support/bundle_fixture.hpp"
#include "support/code_signature_fixture.hpp"
#include "support/colliding_keys.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using State = CodeSignState;
using testing::kCpuArm64;
using testing::kCpuX86_64;
using testing::readFile;
using testing::SignRecipe;
using testing::Slice;
using testing::TempDir;
using testing::TestIdentity;
using testing::writeBundle;
using testing::writeFile;

const std::string kSignerName = "Developer ID Application: Test Signer (TEAM123456)";

// The identity is made on first use and shared by the tests, so the work is done once and pointers
// to it stay valid while they run. It is given no issuer, which makes it self-signed.
const TestIdentity& testIdentity() {
    static const TestIdentity identity(kSignerName);
    return identity;
}

// A name that is no plain ASCII, signed through a chain.
const std::string kChineseSignerName = "Developer ID Application: 北京测试科技有限公司 (TEAM123456)";

const TestIdentity& chineseIdentity() {
    static const TestIdentity root("测试根证书");
    static const TestIdentity identity(kChineseSignerName, &root);
    return identity;
}

// Code that spans several pages, different in every page.
std::string codeBody(char seed, std::size_t size = 3 * 4096 + 100) {
    // The default gives 12388 bytes: three full pages and one of 100 bytes. The term i / 4096 is
    // what makes pages differ, since 31 * 4096 is a multiple of 256 and i * 31 alone would repeat
    // the same bytes in each page. With it, the first byte of page 1 is seed + 1.
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(seed + i * 31 + i / 4096);
    return body;
}

// What writeSignedApp() builds; a null identity signs ad hoc. The cases fill it by position, so
// the order of the fields matters: {nullptr, slices, true} turns on the framework, {nullptr,
// slices, false, true} the SHA-1 pair. A field put in the middle would shift their meaning.
struct AppOptions {
    const TestIdentity* identity = nullptr;
    std::vector<Slice> slices{{kCpuArm64, codeBody('a')}};
    bool nestedFramework = false;
    bool sha1WithAlternate = false;
    bool nestedLibrary = false;  // Frameworks/libkit.dylib, sealed by its cdhash
};

// A signed framework in Versions/A with the usual links; returns its cdhashes.
std::vector<std::string> writeSignedFramework(const fs::path& framework) {
    // The resources must be complete before signCode() runs, or the seal would not list them. The
    // folder signed is Versions/A, so the links made beside it lie outside its own seal.
    fs::path version = framework / "Versions" / "A";
    fs::create_directories(version / "Resources");
    writeFile(version / "Resources" / "Info.plist",
              testing::serialisePlist(testing::textDictionary({{"CFBundleIdentifier", "com.example.Kit"},
                                                               {"CFBundleExecutable", "Kit"}}),
                                      false));
    writeFile(version / "Resources" / "data.txt", "framework data\n");
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    fs::create_symlink("Versions/Current/Resources", framework / "Resources");
    SignRecipe recipe;
    recipe.identifier = "com.example.Kit";
    return testing::signCode(version, "Kit", "Resources/Info.plist", {{kCpuArm64, codeBody('k')}}, recipe);
}

// An app with resources, a link and optionally a nested framework, signed.
fs::path writeSignedApp(const TempDir& dir, const AppOptions& options = {}) {
    // Order matters: plain files and the link first, then nested code, and the app's own signature
    // last. Its seal has to cover all of them and takes the cdhash of each nested item from the
    // map, so those must be signed already. A file written after signCode() would count as added.
    fs::path bundle = writeBundle(dir.path(), "Signed.app",
                                  {{"CFBundleIdentifier", "com.example.Signed"}, {"CFBundleExecutable", "Signed"}});
    fs::path contents = bundle / "Contents";
    writeFile(contents / "Resources" / "a.txt", "alpha\n");
    writeFile(contents / "Resources" / "sub" / "b.txt", "beta\n");
    fs::create_symlink("a.txt", contents / "Resources" / "link");
    std::map<std::string, std::string> nested;
    if (options.nestedFramework) {
        auto cdhashes = writeSignedFramework(contents / "Frameworks" / "Kit.framework");
        nested["Frameworks/Kit.framework"] = cdhashes.front();
    }
    if (options.nestedLibrary) {
        SignRecipe library;
        library.identifier = "libkit";
        std::vector<std::string> cdhashes;
        fs::create_directories(contents / "Frameworks");
        writeFile(contents / "Frameworks" / "libkit.dylib", testing::machOImage({{kCpuArm64, codeBody('d')}}, &library, &cdhashes));
        nested["Frameworks/libkit.dylib"] = cdhashes.front();
    }
    SignRecipe recipe;
    recipe.identifier = "com.example.Signed";
    recipe.identity = options.identity;
    recipe.sha1WithAlternate = options.sha1WithAlternate;
    testing::signCode(contents, "MacOS/Signed", "Info.plist", options.slices, recipe, nested);
    return bundle;
}

// XOR with a non-zero value never gives the same byte back, so the file does change; a second call
// at the same offset would restore it. The assertion ends only this helper, not the calling test.
void flipByte(const fs::path& path, std::size_t offset) {
    std::string bytes = readFile(path);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    writeFile(path, bytes);
}

// The failure's text, or "passed".
std::string verdict(const fs::path& bundle) {
    // Turns both outcomes into text. Success is compared as a whole, while failures are searched
    // for a part, as they can contain temporary paths that change from run to run.
    auto result = BundleSignatureVerifier().verify(bundle);
    return result ? "passed" : result.error();
}

// The two operations must agree on sound bundles: inspect() yields the kind and the display name,
// and the full check passes. Without an identity the name is the fixed text "Ad-Hoc"; with one it
// is the certificate's name, which must come through unchanged even when it is not ASCII.
TEST(BundleSignatureVerifier, InspectsEachKindOfSignature) {
    struct Case {
        const char* label;
        AppOptions options;
        CodeSignatureResult expected;
    };
    const Case cases[] = {
        {"ad-hoc, thin", {}, {State::adHoc, "Ad-Hoc"}},
        {"ad-hoc, universal", {nullptr, {{kCpuX86_64, codeBody('x')}, {kCpuArm64, codeBody('a')}}}, {State::adHoc, "Ad-Hoc"}},
        {"SHA-1 directory with a SHA-256 alternate", {nullptr, {{kCpuArm64, codeBody('a')}}, false, true},
         {State::adHoc, "Ad-Hoc"}},
        {"CMS signer", {&testIdentity()}, {State::developerID, kSignerName}},
        {"CMS signer, universal", {&testIdentity(), {{kCpuX86_64, codeBody('x')}, {kCpuArm64, codeBody('a')}}},
         {State::developerID, kSignerName}},
        {"nested framework", {nullptr, {{kCpuArm64, codeBody('a')}}, true}, {State::adHoc, "Ad-Hoc"}},
        {"CMS signer with a Chinese name", {&chineseIdentity()}, {State::developerID, kChineseSignerName}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeSignedApp(dir, c.options);
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), c.expected);
        EXPECT_EQ(verdict(bundle), "passed");
    }
}

TEST(BundleSignatureVerifier, InspectionReadsAnIdentifierLongerThanItsFirstRead) {
    // The display reading reads only the start of a code directory first.
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Long.app", {{"CFBundleIdentifier", "l"}, {"CFBundleExecutable", "Long"}});
    SignRecipe recipe;
    // The identifier is 12 + 3000 characters long and must outgrow that first read, or the test
    // would pass without reaching the second one.
    recipe.identifier = "com.example." + std::string(3000, 'l');
    recipe.identity = &testIdentity();
    testing::signCode(bundle / "Contents", "MacOS/Long", "Info.plist", {{kCpuArm64, codeBody('l')}}, recipe);
    EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::developerID, kSignerName}));
    EXPECT_EQ(verdict(bundle), "passed");
}

// Having no signature at all is no fault to verify(): it passes, while inspect() says unsigned_. A
// bundle that does not exist is told apart from this, as unknown and as a failure.
TEST(BundleSignatureVerifier, BundlesWithoutSignatureDataAreUnsignedAndPass) {
    TempDir dir;
    // A Mach-O image without a signature, a script, and no executable at all.
    fs::path machO = writeBundle(dir.path(), "MachO.app", {{"CFBundleIdentifier", "a"}, {"CFBundleExecutable", "A"}});
    writeFile(machO / "Contents" / "MacOS" / "A", testing::machOImage({{kCpuArm64, codeBody('a')}}, nullptr));
    fs::path script = writeBundle(dir.path(), "Script.app", {{"CFBundleIdentifier", "b"}, {"CFBundleExecutable", "B"}});
    writeFile(script / "Contents" / "MacOS" / "B", "#!/bin/sh\nexit 0\n");
    fs::path bare = writeBundle(dir.path(), "Bare.app", {{"CFBundleIdentifier", "c"}});
    for (const auto& bundle : {machO, script, bare}) {
        SCOPED_TRACE(bundle.filename().string());
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::unsigned_, std::nullopt}));
        EXPECT_EQ(verdict(bundle), "passed");
    }
    EXPECT_EQ(BundleSignatureVerifier().inspect(dir / "Missing.app"), (CodeSignatureResult{State::unknown, {}}));
    EXPECT_NE(verdict(dir / "Missing.app"), "passed");
}

// A script has no place for an embedded signature here, so the seal file alone covers it: the
// state is ad hoc, and the script is checked by its hash like a resource.
TEST(BundleSignatureVerifier, AnIdentityLessSealCoversAScriptExecutable) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Script.app", {{"CFBundleIdentifier", "s"}, {"CFBundleExecutable", "run"}});
    fs::path contents = bundle / "Contents";
    writeFile(contents / "MacOS" / "run", "#!/bin/sh\nexit 0\n");
    fs::create_directories(contents / "_CodeSignature");
    // Nothing else binds Info.plist here, so the seal must list it.
    writeFile(contents / "_CodeSignature" / "CodeResources", testing::sealOf(contents, {"Info.plist"}));
    // The paths given to sealOf() are left out of the seal, so the existing file turns up as one
    // the seal does not list.
    EXPECT_NE(verdict(bundle).find("file added: " + (contents / "Info.plist").string()), std::string::npos);
    writeFile(contents / "_CodeSignature" / "CodeResources", testing::sealOf(contents, {}));
    EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::adHoc, "Ad-Hoc"}));
    EXPECT_EQ(verdict(bundle), "passed");
    writeFile(contents / "MacOS" / "run", "#!/bin/sh\nrm -rf ~\n");
    EXPECT_NE(verdict(bundle).find("file modified: " + (contents / "MacOS" / "run").string()), std::string::npos);

    // A Mach-O executable is left out of the seal: it must carry its own signature.
    fs::path machO = writeBundle(dir.path(), "MachO.app", {{"CFBundleIdentifier", "m"}, {"CFBundleExecutable", "M"}});
    writeFile(machO / "Contents" / "MacOS" / "M", testing::machOImage({{kCpuArm64, codeBody('m')}}, nullptr));
    fs::create_directories(machO / "Contents" / "_CodeSignature");
    writeFile(machO / "Contents" / "_CodeSignature" / "CodeResources", testing::sealOf(machO / "Contents", {"Info.plist", "MacOS/M"}));
    EXPECT_EQ(BundleSignatureVerifier().inspect(machO), (CodeSignatureResult{State::invalid, std::nullopt}));
    EXPECT_NE(verdict(machO).find("MacOS/M: code object is not signed at all"), std::string::npos) << verdict(machO);
}

// Each case signs a sound bundle, damages one thing and expects a reason that fits the damage. The
// checks form layers: the code directory holds the hashes of the pages, of Info.plist and of the
// seal, and the seal covers resources and nested code. A case for an inner layer leaves the outer
// ones whole, since otherwise another reason could be given in its place.
TEST(BundleSignatureVerifier, DetectsEachTampering) {
    struct Case {
        const char* label;
        AppOptions options;
        std::function<void(const fs::path& contents)> tamper;
        std::string reason;                 // a part of the one-line reason
        // Empty means that the state is not checked for this case.
        std::optional<State> inspected;     // what the inspection then shows, where it matters
    };
    auto frameworkOptions = AppOptions{nullptr, {{kCpuArm64, codeBody('a')}}, true};
    const auto universal = std::vector<Slice>{{kCpuArm64, codeBody('a')}, {kCpuX86_64, codeBody('x')}};
    // Pages are counted from 0 within a slice: offset 2 * 4096 + 7 is 8199, which lies in page 2.
    const Case cases[] = {
        {"changed page", {}, [](const fs::path& c) { flipByte(c / "MacOS" / "Signed", 2 * 4096 + 7); },
         // The inspection is a display reading: it hashes nothing, the
         // verification before an install checks everything.
         "invalid signature (code or signature modified) (page 2 of arm64 modified)", State::adHoc},
        {"changed page in the second slice", {nullptr, universal},
         [](const fs::path& c) {
             // The slice offset is read from the file, as the position of the second slice depends
             // on what precedes it. 5000 / 4096 gives page 1 within that slice.
             auto slices = readMachOSignature(c / "MacOS" / "Signed");
             ASSERT_TRUE(slices);
             flipByte(c / "MacOS" / "Signed", slices->slices[1].offset + 5000);
         },
         "page 1 of x86_64 modified", State::adHoc},
        {"changed Info.plist", {}, [](const fs::path& c) { writeFile(c / "Info.plist", readFile(c / "Info.plist") + " "); },
         "invalid Info.plist (plist or signature have been modified)", State::adHoc},
        {"changed seal", {},
         [](const fs::path& c) {
             fs::path seal = c / "_CodeSignature" / "CodeResources";
             // A line break at the end leaves the content of the plist the same; only the hash of
             // the file changes.
             writeFile(seal, readFile(seal) + "\n");
         },
         "invalid resource directory", State::adHoc},
        {"changed file", {}, [](const fs::path& c) { writeFile(c / "Resources" / "a.txt", "ALPHA\n"); },
         "a sealed resource is missing or invalid (file modified: ", std::nullopt},
        {"added file", {}, [](const fs::path& c) { writeFile(c / "Resources" / "extra.txt", "x"); },
         "(file added: ", std::nullopt},
        {"removed file", {}, [](const fs::path& c) { fs::remove(c / "Resources" / "sub" / "b.txt"); },
         "(file missing: ", std::nullopt},
        {"redirected link", {},
         [](const fs::path& c) {
             fs::remove(c / "Resources" / "link");
             // The new target exists and lies inside the bundle, so only the comparison with the
             // sealed target can catch it.
             fs::create_symlink("sub/b.txt", c / "Resources" / "link");
         },
         "(symbolic link modified: ", std::nullopt},
        {"file beside Contents", {}, [](const fs::path& c) { writeFile(c.parent_path() / "stray", "x"); },
         "unsealed contents present in the bundle root", std::nullopt},
        {"changed nested framework file", frameworkOptions,
         [](const fs::path& c) {
             writeFile(c / "Frameworks" / "Kit.framework" / "Versions" / "A" / "Resources" / "data.txt", "evil\n");
         },
         "nested code is modified or invalid", std::nullopt},
        {"changed nested framework code", frameworkOptions,
         [](const fs::path& c) { flipByte(c / "Frameworks" / "Kit.framework" / "Versions" / "A" / "Kit", 100); },
         "page 0 of arm64 modified", std::nullopt},
        {"nested framework re-signed by someone else", frameworkOptions,
         [](const fs::path& c) {
             fs::path version = c / "Frameworks" / "Kit.framework" / "Versions" / "A";
             // The framework is sound by itself after this. What gives it away is that its new
             // code directory hash differs from the one the app's seal holds.
             SignRecipe recipe;
             recipe.identifier = "com.example.Other";
             testing::signCode(version, "Kit", "Resources/Info.plist", {{kCpuArm64, codeBody('z')}}, recipe);
         },
         "not matched", std::nullopt},
        {"nested library replaced by another signed one", {nullptr, {{kCpuArm64, codeBody('a')}}, false, false, true},
         [](const fs::path& c) {
             SignRecipe other;
             other.identifier = "libevil";
             writeFile(c / "Frameworks" / "libkit.dylib", testing::machOImage({{kCpuArm64, codeBody('e')}}, &other));
         },
         "libkit.dylib: nested code is modified or invalid (code directory hash", std::nullopt},
        {"nested library stripped of its signature", {nullptr, {{kCpuArm64, codeBody('a')}}, false, false, true},
         [](const fs::path& c) {
             writeFile(c / "Frameworks" / "libkit.dylib", testing::machOImage({{kCpuArm64, codeBody('d')}}, nullptr));
         },
         "libkit.dylib: nested code is modified or invalid", std::nullopt},
        {"CMS signature over another code directory", {&testIdentity()},
         [](const fs::path& c) {
             // The identifier lives in the code directory, outside the hashed code.
             std::string bytes = readFile(c / "MacOS" / "Signed");
             // rfind takes the last copy in the file, and changing one letter keeps the length, so
             // no offset moves. The pages still match their hashes; only the hash of the
             // directory, which the CMS signature covers, is different.
             std::size_t at = bytes.rfind("com.example.Signed");
             ASSERT_NE(at, std::string::npos);
             bytes[at] = 'C';
             writeFile(c / "MacOS" / "Signed", bytes);
         },
         "CMS signature does not match the code directory", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeSignedApp(dir, c.options);
        // The bundle must pass first, or the failure below would prove nothing about the damage.
        ASSERT_EQ(verdict(bundle), "passed");
        c.tamper(bundle / "Contents");
        std::string reason = verdict(bundle);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        if (c.inspected) {
            EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, *c.inspected);
        }
    }
}

// The links are part of the signed bundle, so the refusal has to come from the rule about targets.
// From Contents/Resources, three steps up already leave the bundle; "../Info.plist" stops at
// Contents and is allowed.
TEST(BundleSignatureVerifier, StrictlyRefusesLinksOutOfTheBundleEvenWhenSealed) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Links.app", {{"CFBundleIdentifier", "l"}, {"CFBundleExecutable", "L"}});
    fs::path contents = bundle / "Contents";
    fs::create_directories(contents / "Resources");
    fs::create_symlink("../../../../../etc/passwd", contents / "Resources" / "escape");
    fs::create_symlink("/etc/passwd", contents / "Resources" / "absolute");
    fs::create_symlink("../Info.plist", contents / "Resources" / "inside");
    testing::signCode(contents, "MacOS/L", "Info.plist", {{kCpuArm64, codeBody('l')}}, SignRecipe{});
    std::string reason = verdict(bundle);
    EXPECT_NE(reason.find("invalid destination for symbolic link in bundle"), std::string::npos) << reason;

    fs::remove(contents / "Resources" / "escape");
    fs::remove(contents / "Resources" / "absolute");
    // Signing again is needed: the old seal still lists the two removed links, and their absence
    // would be a fault of its own.
    testing::signCode(contents, "MacOS/L", "Info.plist", {{kCpuArm64, codeBody('l')}}, SignRecipe{});
    EXPECT_EQ(verdict(bundle), "passed");
}

// The outer app has no signature, so nothing seals its parts, yet verify() must still find the
// code inside and check each item by its own signature. inspect() looks at the outer app and says
// unsigned_.
TEST(BundleSignatureVerifier, DeepVerificationReachesNestedCodeOfAnUnsignedBundle) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Outer.app", {{"CFBundleIdentifier", "o"}, {"CFBundleExecutable", "Outer"}});
    fs::path contents = bundle / "Contents";
    writeFile(contents / "MacOS" / "Outer", "#!/bin/sh\n");
    SignRecipe tool;
    tool.identifier = "helper";
    writeFile(contents / "Helpers" / "helper", testing::machOImage({{kCpuArm64, codeBody('h')}}, &tool));
    fs::path login = writeBundle(contents / "Library" / "LoginItems", "Login.app",
                                 {{"CFBundleIdentifier", "l"}, {"CFBundleExecutable", "Login"}});
    SignRecipe loginSpec;
    loginSpec.identifier = "l";
    testing::signCode(login / "Contents", "MacOS/Login", "Info.plist", {{kCpuArm64, codeBody('l')}}, loginSpec);
    EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::unsigned_);
    ASSERT_EQ(verdict(bundle), "passed");

    // Offset 4136 lies in page 1, inside the hashed code.
    flipByte(contents / "Helpers" / "helper", 40 + 4096);
    EXPECT_NE(verdict(bundle).find("helper: invalid signature (code or signature modified)"), std::string::npos);
    SignRecipe again = tool;
    // Writes the whole helper anew to undo the damage; the bundle must pass again so that the next
    // failure belongs to the login item.
    writeFile(contents / "Helpers" / "helper", testing::machOImage({{kCpuArm64, codeBody('h')}}, &again));
    ASSERT_EQ(verdict(bundle), "passed");
    writeFile(login / "Contents" / "Resources" / "added.txt", "x");
    EXPECT_NE(verdict(bundle).find("Login.app: a sealed resource is missing or invalid (file added: "), std::string::npos);
}

TEST(BundleSignatureVerifier, OptionalSealedFilesMayBeMissing) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Opt.app", {{"CFBundleIdentifier", "o"}, {"CFBundleExecutable", "run"}});
    fs::path contents = bundle / "Contents";
    writeFile(contents / "MacOS" / "run", "#!/bin/sh\n");
    const std::string hash = testing::sha256("present\n");
    // Writes the seal by hand, so that it can list a file that is not there. The hash of
    // Info.plist is taken from the file as it is at the call. In libplist a dictionary takes over
    // the items put into it, so the inner ones must not be freed on their own afterwards.
    auto sealWith = [&](bool optional) {
        plist_t files2 = plist_new_dict();
        plist_t run = plist_new_dict();
        std::string runHash = testing::sha256("#!/bin/sh\n");
        plist_dict_set_item(run, "hash2", plist_new_data(runHash.data(), runHash.size()));
        plist_dict_set_item(files2, "MacOS/run", run);
        plist_t info = plist_new_dict();
        std::string infoHash = testing::sha256(readFile(contents / "Info.plist"));
        plist_dict_set_item(info, "hash2", plist_new_data(infoHash.data(), infoHash.size()));
        plist_dict_set_item(files2, "Info.plist", info);
        plist_t gone = plist_new_dict();
        plist_dict_set_item(gone, "hash2", plist_new_data(hash.data(), hash.size()));
        plist_dict_set_item(gone, "optional", plist_new_bool(optional));
        plist_dict_set_item(files2, "Resources/en.lproj/gone.txt", gone);
        plist_t seal = plist_new_dict();
        plist_dict_set_item(seal, "files2", files2);
        writeFile(contents / "_CodeSignature" / "CodeResources", testing::serialisePlist(seal, false));
    };
    sealWith(true);
    EXPECT_EQ(verdict(bundle), "passed");
    // Optional excuses only absence: a file that is there must match its hash, and this content is
    // not "present".
    writeFile(contents / "Resources" / "en.lproj" / "gone.txt", "changed\n");
    EXPECT_NE(verdict(bundle).find("file modified: "), std::string::npos);
    fs::remove(contents / "Resources" / "en.lproj" / "gone.txt");
    sealWith(false);
    EXPECT_NE(verdict(bundle).find("file missing: "), std::string::npos);
}

// The position of the `occurrence`-th (from 1) copy of `text` in `bytes`.
std::size_t nthOccurrence(const std::string& bytes, const std::string& text, int occurrence) {
    // npos marks the state before the first hit, so the search starts at 0 and afterwards one byte
    // past the last hit. In "abab" the second "ab" is found at 2, and asking for a third gives
    // npos. An occurrence below 1 gives npos too.
    std::size_t at = std::string::npos;
    for (int i = 0; i < occurrence; ++i) {
        at = bytes.find(text, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) break;
    }
    return at;
}

// With a SHA-1 directory and a SHA-256 alternate there are two code directories but one CMS
// signature. The signature covers the first and has to name the other by its hash in an attribute,
// in either of two forms; one form is enough. Without that link nothing would tie the alternate to
// the signer, so even the untouched bundle is refused.
TEST(BundleSignatureVerifier, EveryCodeDirectoryMustBeNamedByTheSigner) {
    using testing::HashAttributes;
    struct Case {
        const char* label;
        HashAttributes attributes;
        bool alternate;
        bool passes;  // untouched
    };
    const Case cases[] = {
        {"both attributes", HashAttributes::both, true, true},
        {"the plist of hashes only", HashAttributes::plist, true, true},
        {"the per-type hashes only", HashAttributes::perType, true, true},
        {"one directory, no attribute", HashAttributes::none, false, true},
        {"an alternate no attribute names", HashAttributes::none, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeBundle(dir.path(), "Alt.app", {{"CFBundleIdentifier", "com.example.Alt"}, {"CFBundleExecutable", "Alt"}});
        SignRecipe recipe;
        recipe.identifier = "com.example.Alt";
        recipe.identity = &testIdentity();
        recipe.sha1WithAlternate = c.alternate;
        recipe.hashAttributes = c.attributes;
        testing::signCode(bundle / "Contents", "MacOS/Alt", "Info.plist", {{kCpuArm64, codeBody('a')}}, recipe);
        if (!c.passes) {
            EXPECT_NE(verdict(bundle).find("is not named by the signature"), std::string::npos) << verdict(bundle);
            continue;
        }
        ASSERT_EQ(verdict(bundle), "passed");
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::developerID, kSignerName}));
        if (!c.alternate) continue;
        // One bit of the SHA-256 alternate's identifier: its pages still match.
        fs::path executable = bundle / "Contents" / "MacOS" / "Alt";
        std::string image = readFile(executable);
        // The identifier occurs in both directories. The last copy is the alternate's, and the
        // comparison with the first makes sure that there is more than one.
        std::size_t at = image.rfind("com.example.Alt");
        ASSERT_NE(at, std::string::npos);
        ASSERT_GT(at, image.find("com.example.Alt"));
        // Index 4 is the e of "example", which becomes d. The length stays and no page is touched,
        // so what changes is the hash of the alternate itself.
        image[at + 4] = static_cast<char>(image[at + 4] ^ 0x01);
        writeFile(executable, image);
        EXPECT_NE(verdict(bundle).find("is not named by the signature"), std::string::npos) << verdict(bundle);
    }
}

// Each carried certificate has to be signed by the key of its issuer, up to a self-signed one. The
// impostor has the same name as the real intermediate, so a check by name alone would accept the
// chain of misled; only checking the signature with the key tells them apart.
TEST(BundleSignatureVerifier, CarriedCertificatesMustSignEachOther) {
    TestIdentity root("Test Root CA");
    TestIdentity intermediate("Test Developer CA", &root);
    TestIdentity impostor("Test Developer CA", &root);  // same name, another key
    TestIdentity leaf(kSignerName, &intermediate);
    TestIdentity orphan(kSignerName, &intermediate);
    // carry() sets which certificates go along with the leaf. Here the intermediate is absent,
    // though the leaf names it as issuer.
    orphan.carry({&root});
    TestIdentity misled(kSignerName, &intermediate);
    misled.carry({&impostor, &root});
    struct Case {
        const char* label;
        const TestIdentity* identity;
        int forgeOccurrence;  // the copy of the leaf's name to change; 0: none
        bool passes;
    };
    const Case cases[] = {
        {"self-signed", &testIdentity(), 0, true},
        {"leaf, intermediate, root", &leaf, 0, true},
        // A self-signed leaf names itself as issuer first, then as subject.
        {"self-signed with a forged name", &testIdentity(), 2, false},
        {"chain with a forged leaf name", &leaf, 1, false},
        {"intermediate not carried", &orphan, 0, false},
        {"another intermediate of the same name", &misled, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeSignedApp(dir, {c.identity});
        if (c.forgeOccurrence != 0) {
            fs::path executable = bundle / "Contents" / "MacOS" / "Signed";
            std::string image = readFile(executable);
            std::size_t at = nthOccurrence(image, "Test Signer", c.forgeOccurrence);
            ASSERT_NE(at, std::string::npos);
            // The length stays the same, so the certificate can still be parsed and no offset
            // moves, but the signature made over it no longer fits.
            image[at] = 'B';  // "Best Signer"
            writeFile(executable, image);
        }
        if (c.passes) {
            EXPECT_EQ(verdict(bundle), "passed");
            EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::developerID, kSignerName}));
        } else {
            EXPECT_NE(verdict(bundle).find("certificate chain is broken"), std::string::npos) << verdict(bundle);
        }
    }
}

// Hostile seals the signature binds as they are: only the reader stands between them and the parser.
TEST(BundleSignatureVerifier, SealsTheParserCannotTakeAreInvalid) {
    // Both helpers return an edit for SignRecipe::editSeal. They throw when the text they look for
    // is absent, so a change in the way seals are written cannot silently leave a case with an
    // unedited seal.
    auto replace = [](std::string from, std::string to) {
        return [from, to](std::string seal) {
            std::size_t at = seal.find(from);
            if (at == std::string::npos) throw std::runtime_error("seal lacks " + from);
            return seal.replace(at, from.size(), to);
        };
    };
    // Optional entries for files that are not there: harmless but for their keys.
    auto optionalEntries = [](const std::vector<std::string>& keys) {
        return [keys](std::string seal) {
            std::string entries;
            for (const auto& key : keys) {
                entries += "<key>" + key + "</key><dict><key>hash2</key><data>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</data>"
                           "<key>optional</key><true/></dict>";
            }
            // The entries go right behind the opening tag of files2, ahead of the seal's own. The
            // text searched for includes the line break and tab of the written plist and depends
            // on that layout.
            const std::string files2 = "<key>files2</key>\n\t<dict>";
            std::size_t at = seal.find(files2);
            if (at == std::string::npos) throw std::runtime_error("seal lacks files2");
            return seal.insert(at + files2.size(), entries);
        };
    };
    std::vector<std::string> plainKeys;
    // These are 20000 keys against 16384 colliding ones, so the number of keys alone cannot be
    // what gets a seal refused.
    for (int i = 0; i < 20000; ++i) plainKeys.push_back("Resources/many/file" + std::to_string(i) + ".png");
    struct Case {
        const char* label;
        std::function<std::string(std::string)> edit;
        const char* reason;  // nullptr: passes
    };
    const Case cases[] = {
        {"NUL in a link target", replace("<string>a.txt</string>", std::string("<string>a\0.txt</string>", 24)), "NUL"},
        {"NUL in a path", replace("<key>Resources/a.txt</key>", std::string("<key>Resources/a\0.txt</key>", 27)), "NUL"},
        {"colliding keys", optionalEntries(orvane::testing::collidingKeys(16384, "Resources/flood/")), "keys"},
        {"many keys that do not collide", optionalEntries(plainKeys), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeBundle(dir.path(), "Seal.app", {{"CFBundleIdentifier", "com.example.Seal"}, {"CFBundleExecutable", "Seal"}});
        fs::path contents = bundle / "Contents";
        writeFile(contents / "Resources" / "a.txt", "alpha\n");
        fs::create_symlink("a.txt", contents / "Resources" / "link");
        SignRecipe recipe;
        recipe.identifier = "com.example.Seal";
        // The edit is made as part of signing, so the signature binds the edited seal and no hash
        // mismatch takes the place of the reader's reason.
        recipe.editSeal = c.edit;
        testing::signCode(contents, "MacOS/Seal", "Info.plist", {{kCpuArm64, codeBody('s')}}, recipe);
        if (c.reason == nullptr) {
            EXPECT_EQ(verdict(bundle), "passed");
            EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::adHoc);
            continue;
        }
        std::string reason = verdict(bundle);
        EXPECT_NE(reason.find("invalid resource directory"), std::string::npos) << reason;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::invalid);
    }
}

// Byte positions in a thin fixture image (little-endian header, big-endian signature).
struct ThinLayout {
    std::size_t signature;  // superblob start
    std::size_t directory;  // primary code directory start
};

ThinLayout layoutOf(const std::string& image) {
    // Each byte goes through uint8_t first: a plain char may be signed, and a byte such as 0xF0
    // would otherwise fill the upper bytes with ones.
    auto le = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(image[at])) | std::uint32_t(std::uint8_t(image[at + 1])) << 8 |
               std::uint32_t(std::uint8_t(image[at + 2])) << 16 | std::uint32_t(std::uint8_t(image[at + 3])) << 24;
    };
    auto be = [&](std::size_t at) {
        return std::uint32_t(std::uint8_t(image[at])) << 24 | std::uint32_t(std::uint8_t(image[at + 1])) << 16 |
               std::uint32_t(std::uint8_t(image[at + 2])) << 8 | std::uint32_t(std::uint8_t(image[at + 3]));
    };
    // A 64-bit Mach-O header takes 32 bytes, and the fixture's first load command is that of the
    // signature: its size is at 36, the offset of the data at 40 and their length at 44. The
    // superblob starts with magic, length and count; the first index entry follows with its type
    // at 12 and its offset at 16, counted from the superblob. This works only while the primary
    // code directory is that first entry.
    std::size_t signature = le(40);
    return {signature, signature + be(signature + 16)};
}

void putLE(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (8 * i));
}
void putBE(std::string& image, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) image[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

// Each case puts one false value into a sound image, or cuts it short, and inspect() has to call
// it invalid. Since inspect() hashes nothing, the structure itself must give the fault away:
// offsets, lengths and counts have to be held against the space there is before they are used.
TEST(BundleSignatureVerifier, TruncatedOrLyingBlobsAreInvalid) {
    struct Case {
        const char* label;
        std::function<void(std::string& image, const ThinLayout& at)> corrupt;
    };
    // The count 0x20000001 makes the size of the index wrap: times 8 bytes per entry it is
    // 0x100000008, which is 8 in 32 bits and would seem to fit. Cutting the file to 30 bytes ends
    // it inside the 32-byte header.
    const Case cases[] = {
        {"signature offset past the end", [](std::string& i, const ThinLayout&) { putLE(i, 40, 0xFFFFFF00); }},
        {"signature size past the end", [](std::string& i, const ThinLayout&) { putLE(i, 44, 0xFFFFFFF0); }},
        {"load command count beyond the commands", [](std::string& i, const ThinLayout&) { putLE(i, 16, 0xFFFFFFFF); }},
        {"load command size beyond the commands", [](std::string& i, const ThinLayout&) { putLE(i, 36, 4096); }},
        {"load commands beyond the file", [](std::string& i, const ThinLayout&) { putLE(i, 20, 0x7FFFFFFF); }},
        {"superblob count that overflows", [](std::string& i, const ThinLayout& a) { putBE(i, a.signature + 8, 0x20000001); }},
        {"superblob length beyond the signature", [](std::string& i, const ThinLayout& a) { putBE(i, a.signature + 4, 0xFFFFFFFF); }},
        {"blob offset past the superblob", [](std::string& i, const ThinLayout& a) { putBE(i, a.signature + 16, 0xFFFFFFF0); }},
        {"blob length past the superblob", [](std::string& i, const ThinLayout& a) { putBE(i, a.directory + 4, 0x7FFFFFFF); }},
        {"code slot count that lies", [](std::string& i, const ThinLayout& a) { putBE(i, a.directory + 28, 0x40000000); }},
        {"hash offset past the directory", [](std::string& i, const ThinLayout& a) { putBE(i, a.directory + 16, 0xFFFFFFF0); }},
        {"identifier offset past the directory", [](std::string& i, const ThinLayout& a) { putBE(i, a.directory + 20, 0xFFFFFF); }},
        {"code limit past the file", [](std::string& i, const ThinLayout& a) { putBE(i, a.directory + 32, 0xFFFFFFF0); }},
        {"unknown hash type", [](std::string& i, const ThinLayout& a) { i[a.directory + 37] = 9; }},
        {"wrong superblob magic", [](std::string& i, const ThinLayout& a) { putBE(i, a.signature, 0x12345678); }},
        {"truncated inside the signature", [](std::string& i, const ThinLayout& a) { i.resize(a.signature + 40); }},
        {"truncated inside the header", [](std::string& i, const ThinLayout&) { i.resize(30); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        fs::path bundle = writeSignedApp(dir);
        fs::path executable = bundle / "Contents" / "MacOS" / "Signed";
        std::string image = readFile(executable);
        // The layout is worked out from the sound image before the edit begins; afterwards its
        // fields could no longer be followed.
        c.corrupt(image, layoutOf(image));
        writeFile(executable, image);
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle), (CodeSignatureResult{State::invalid, std::nullopt}));
        std::string reason = verdict(bundle);
        EXPECT_NE(reason.find(executable.string() + ": "), std::string::npos) << reason;
    }
}

TEST(BundleSignatureVerifier, LyingUniversalHeadersAreInvalid) {
    TempDir dir;
    fs::path bundle = writeSignedApp(dir, {nullptr, {{kCpuArm64, codeBody('a')}, {kCpuX86_64, codeBody('x')}}});
    fs::path executable = bundle / "Contents" / "MacOS" / "Signed";
    const std::string original = readFile(executable);
    struct Case {
        const char* label;
        std::size_t at;
        std::uint32_t value;
    };
    // A universal header is big-endian: 8 bytes with the slice count at 4, then 20 bytes per
    // slice. The second entry starts at 28, so its offset field is at 36 and its size at 40. The
    // first slice stays sound in those two cases, and one bad slice must still spoil the whole
    // file.
    const Case cases[] = {
        {"slice offset past the end", 8 + 20 + 8, 0xFFFFF000},
        {"slice size past the end", 8 + 20 + 12, 0xFFFFF000},
        {"slice count beyond the header", 4, 40},
        {"no slices", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string image = original;
        putBE(image, c.at, c.value);
        writeFile(executable, image);
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::invalid);
        EXPECT_NE(verdict(bundle), "passed");
    }
}

TEST(BundleSignatureVerifier, MalformedSealsAreInvalid) {
    // In order: no plist at all; one with files but no files2; one whose path climbs out of the
    // bundle; one whose hash2 has three bytes where SHA-256 needs 32.
    const char* seals[] = {
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>files</key><dict/></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>files2</key><dict><key>../../etc/passwd</key>"
        "<dict><key>hash2</key><data>AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=</data></dict></dict></dict></plist>",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>files2</key><dict><key>a</key>"
        "<dict><key>hash2</key><data>AAAA</data></dict></dict></dict></plist>",
    };
    for (const char* seal : seals) {
        SCOPED_TRACE(seal);
        TempDir dir;
        fs::path bundle = writeBundle(dir.path(), "S.app", {{"CFBundleIdentifier", "s"}});
        writeFile(bundle / "Contents" / "_CodeSignature" / "CodeResources", seal);
        EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::invalid);
        EXPECT_NE(verdict(bundle).find("invalid resource directory"), std::string::npos);
    }
    // Nesting deep enough to exhaust the parser's recursion is refused unparsed.
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Deep.app", {{"CFBundleIdentifier", "d"}});
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // None of the arrays is closed. The text has only about 1.4 million characters, but a parser
    // that calls itself for each level could run out of stack and end the test program instead of
    // failing a check.
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    writeFile(bundle / "Contents" / "_CodeSignature" / "CodeResources", deep);
    EXPECT_EQ(BundleSignatureVerifier().inspect(bundle).state, State::invalid);
}

// Damage at random places: inside the hashed code it must always be caught;
// anywhere in the headers and signatures it must never crash, and the two
// operations must agree that an invalid signature does not verify.
TEST(BundleSignatureVerifier, RandomDamageIsCaughtOrHarmless) {
    TempDir dir;
    fs::path bundle = writeSignedApp(dir, {&testIdentity(), {{kCpuArm64, codeBody('a')}, {kCpuX86_64, codeBody('x')}}});
    fs::path executable = bundle / "Contents" / "MacOS" / "Signed";
    const std::string original = readFile(executable);
    // The places to damage are computed once from the sound file, as a damaged one may no longer
    // be readable.
    auto signature = readMachOSignature(executable);
    ASSERT_TRUE(signature);
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so the
    // random numbers of a failing round can be repeated.
    std::mt19937 random(20251219);
    for (int round = 0; round < 300; ++round) {
        // Rounds alternate between the slices, and each third one damages code: 0, 6, 12 and so on
        // in the first slice, 3, 9, 15 in the second. That makes 100 rounds of 300.
        const auto& slice = signature->slices[round % 2];
        const std::uint64_t codeLimit = slice.codeDirectories.front().codeLimit;
        const bool inCode = round % 3 == 0;
        std::string image = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // The range for code starts at the slice itself, as the hashed pages include its
            // header. In the other rounds a place is either among the first 64 bytes of the slice,
            // where the header and the start of the load commands are, or behind the code limit,
            // where the signature lies.
            std::uint64_t at = inCode ? slice.offset + random() % codeLimit
                                      : (random() % 2 == 0 ? random() % 64 + slice.offset
                                                           : slice.offset + codeLimit + random() % (slice.size - codeLimit));
            // The XOR value is between 1 and 255, never 0, so a single flip cannot leave its byte
            // as it was.
            image[at] = static_cast<char>(image[at] ^ (1 + random() % 255));
        }
        writeFile(executable, image);
        SCOPED_TRACE("round " + std::to_string(round));
        auto inspected = BundleSignatureVerifier().inspect(bundle);
        auto verified = BundleSignatureVerifier().verify(bundle);
        if (inCode) {
            EXPECT_FALSE(verified);
        }
        // This holds in one direction only. A bundle that inspect() describes normally may well
        // fail verify(), because inspect() compares no hashes.
        if (inspected.state == State::invalid) {
            EXPECT_FALSE(verified);
        }
        // Damage can hit bytes that play no part in the check, such as padding. The bundle may
        // then still pass, but the signer must read the same as before.
        if (verified) {
            EXPECT_EQ(inspected, (CodeSignatureResult{State::developerID, kSignerName}));
        }
    }
}

}  // namespace
}  // namespace orvane::platform
