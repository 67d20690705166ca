/*
 * Builds real bundle folders in temporary directories, runs AppScanner over them and compares the
 * resulting records with expected names, versions, order, running state, signing state and sizes.
 * ScannerSetup joins a scanner to a fake workspace, which supplies the running applications, and a
 * recording runner, which answers in place of the codesign tool. Data goes from the bundles on
 * disk through scanInstalledApps or inspectAppBundle into records, which tests pick out by
 * identifier or compare as a list of names. The fakes stay reachable after a scan, so tests can
 * also count how often the outside world was asked. The directory size test needs no setup,
 * because that function is static.
 */
#include "core/discovery/app_scanner.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "core/json/json_document.hpp"
#include "core/platform/codesign/codesign_tool_signing.hpp"
#include "support/bundle_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeRunningApplication;
using testing::FakeWorkspace;
using testing::RecordingRunner;
using testing::ScopedEnv;
using testing::TempDir;
using testing::textDictionary;
using testing::utf16;
using testing::writeBundle;
using testing::writeFile;
using testing::writeStrings;

using Apps = std::vector<std::shared_ptr<platform::RunningApplication>>;

// A scanner over the given folders with fakes for everything outside.
struct ScannerSetup {
    // Shared with the scanner, so a test can read the call count after a scan.
    std::shared_ptr<FakeWorkspace> workspace;
    std::shared_ptr<RecordingRunner> runner;
    // Must stay the last member: members are initialised in declaration order, and the scanner is
    // built from the two pointers above.
    AppScanner scanner;

    // By default nothing is running and codesign gives a value-initialised reply, so a test passes
    // only what it cares about.
    explicit ScannerSetup(std::vector<fs::path> folders, Apps running = {},
                          platform::ProcessResult codesignReply = {})
        : workspace(std::make_shared<FakeWorkspace>(std::move(running))),
          runner(std::make_shared<RecordingRunner>(std::move(codesignReply))),
          scanner(std::move(folders), workspace, std::make_shared<platform::CodesignToolSigning>(runner)) {}
};

// Compares identifiers exactly, including case, so a test can tell which spelling a record kept.
// The result points into the given vector and is valid only while that vector lives unchanged; it
// is null when nothing matches.
const InstalledAppRecord* findRecord(const std::vector<InstalledAppRecord>& records, const std::string& bundleId) {
    auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.bundleId == bundleId; });
    return found == records.end() ? nullptr : &*found;
}

// Keeps the order of the records, so comparing the result checks sorting as well as content.
std::vector<std::string> namesOf(const std::vector<InstalledAppRecord>& records) {
    std::vector<std::string> names;
    for (const auto& record : records) names.push_back(record.appBundleName);
    return names;
}

// Sets access and modification time to the same second, and acts on a link itself rather than its
// target. It returns void because ASSERT_EQ needs that; a failure leaves only this helper, and the
// calling test goes on.
void setModificationTime(const fs::path& path, std::time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(AppScanner, SearchesTheTwoApplicationFoldersByDefault) {
    TempDir home;
    // Makes the expected per-user folder independent of the account running the tests.
    ScopedEnv env("HOME", home.path().string());
    const std::vector<fs::path> expected{"/Applications", home / "Applications"};
    EXPECT_EQ(AppScanner::defaultSearchDirectories(), expected);
    EXPECT_EQ(AppScanner().searchDirectories(), expected);
    // An explicitly empty list stays empty and is not replaced by the defaults.
    EXPECT_TRUE(AppScanner(std::vector<fs::path>{}).searchDirectories().empty());
}

TEST(AppScanner, FoldersThatCannotBeListedYieldNothing) {
    TempDir dir;
    writeFile(dir / "file", "not a folder");
    ScannerSetup none({});
    EXPECT_TRUE(none.scanner.scanInstalledApps(false).empty());
    // A missing path and a plain file both count as folders without entries, and neither may make
    // the scan throw.
    ScannerSetup broken({dir / "missing", dir / "file"});
    EXPECT_TRUE(broken.scanner.scanInstalledApps(false).empty());
}

TEST(AppScanner, ReadsIdentityNamesAndVersions) {
    TempDir dir;
    fs::path full = writeBundle(dir.path(), "Full.app",
                                {{"CFBundleIdentifier", "com.example.Full"},
                                 {"CFBundleDisplayName", "Full Display"},
                                 {"CFBundleName", "Full Name"},
                                 {"CFBundleShortVersionString", "2.1.0"},
                                 {"CFBundleVersion", "210"}});
    // With both keys present the display name wins, so 完整 is expected and not 全.
    writeStrings(full, "zh-Hans", "\"CFBundleDisplayName\" = \"完整\";\n\"CFBundleName\" = \"全\";\n");
    // Holds only CFBundleName, yet it must beat both names in the property list, including "Full
    // Display". The UTF-16 text checks that strings files are decoded and not assumed to be UTF-8.
    writeStrings(full, "en", utf16("\"CFBundleName\" = \"Full English\";", true, false));
    writeStrings(full, "de", "\"CFBundleName\" = \"Voll\";");  // no other language is read

    fs::path binary = writeBundle(dir.path(), "Binary.app",
                                  {{"CFBundleIdentifier", "com.example.Binary"},
                                   {"CFBundleName", "Binary Name"},
                                   {"CFBundleVersion", "42"}},
                                  /*binary=*/true);
    writeStrings(binary, "zh-Hans", utf16("\"CFBundleName\" = \"二进制\";", false, true));

    // Has neither names nor versions, so each fallback applies: the file name without its
    // extension, version "0.0.0" and no build.
    writeBundle(dir.path(), "Bare Bones.app", {{"CFBundleIdentifier", "com.example.Bare"}});
    writeBundle(dir.path(), "Empty.app",
                {{"CFBundleIdentifier", "com.example.Empty"}, {"CFBundleDisplayName", ""}, {"CFBundleName", "X"}});
    fs::path emptyZh = writeBundle(dir.path(), "EmptyZh.app", {{"CFBundleIdentifier", "com.example.EmptyZh"}});
    // An empty Chinese name is kept as an empty string, which differs from having none; the sort
    // order depends on that difference.
    writeStrings(emptyZh, "zh-Hans", "\"CFBundleName\" = \"\";");

    ScannerSetup setup({dir.path()});
    auto records = setup.scanner.scanInstalledApps(false);
    // Records come back sorted, not in creation order, so each one is looked up by identifier
    // below.
    ASSERT_EQ(records.size(), 5u);

    const auto* f = findRecord(records, "com.example.Full");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->appBundleName, "Full.app");
    EXPECT_EQ(f->bundleURL, dir / "Full.app");
    EXPECT_EQ(f->displayNameZh, "完整");
    EXPECT_EQ(f->displayNameEn, "Full English");
    EXPECT_EQ(f->version, "2.1.0");
    EXPECT_EQ(f->build, "210");

    const auto* b = findRecord(records, "com.example.Binary");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->displayNameZh, "二进制");
    // Without English strings the name comes from the property list, here its CFBundleName because
    // there is no display name.
    EXPECT_EQ(b->displayNameEn, "Binary Name");
    // Without a short version string, CFBundleVersion serves as version and build alike.
    EXPECT_EQ(b->version, "42");
    EXPECT_EQ(b->build, "42");

    const auto* bare = findRecord(records, "com.example.Bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->displayNameZh, std::nullopt);
    EXPECT_EQ(bare->displayNameEn, "Bare Bones");
    EXPECT_EQ(bare->version, "0.0.0");
    EXPECT_EQ(bare->build, std::nullopt);

    const auto* empty = findRecord(records, "com.example.Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->displayNameEn, "");  // an empty display name is taken as it is

    const auto* emptyZhRecord = findRecord(records, "com.example.EmptyZh");
    ASSERT_NE(emptyZhRecord, nullptr);
    EXPECT_EQ(emptyZhRecord->displayNameZh, "");
}

// Upper.APP is the one bundle that qualifies, which shows that the extension matches in any case.
// Each other entry breaks a single rule: hidden name, missing, empty or numeric identifier, wrong
// extension, damaged or absent property list, or a file where a folder is needed.
TEST(AppScanner, ListsOnlyVisibleBundlesWithATextIdentifier) {
    TempDir dir;
    writeBundle(dir.path(), "Upper.APP", {{"CFBundleIdentifier", "com.example.Upper"}});
    writeBundle(dir.path(), ".Hidden.app", {{"CFBundleIdentifier", "com.example.Hidden"}});
    writeBundle(dir.path(), "NoId.app", {{"CFBundleName", "No Id"}});
    writeBundle(dir.path(), "EmptyId.app", {{"CFBundleIdentifier", ""}});
    plist_t numeric = textDictionary({});
    // The dictionary takes ownership of the new node, so it must not be freed separately.
    plist_dict_set_item(numeric, "CFBundleIdentifier", plist_new_uint(7));
    writeBundle(dir.path(), "NumberId.app", numeric);
    writeBundle(dir.path(), "NotAnApp", {{"CFBundleIdentifier", "com.example.NotAnApp"}});
    fs::create_directories(dir / "Broken.app" / "Contents");
    writeFile(dir / "Broken.app" / "Contents" / "Info.plist", "<plist><dict><key>CFBundleIdentifier</key>");
    fs::create_directories(dir / "NoPlist.app" / "Contents");
    writeFile(dir / "File.app", "a plain file");

    ScannerSetup setup({dir.path()});
    EXPECT_EQ(namesOf(setup.scanner.scanInstalledApps(false)), std::vector<std::string>{"Upper.APP"});
    // Inspecting a single bundle applies the same identifier rule as a scan and reports failure as
    // no record.
    EXPECT_EQ(setup.scanner.inspectAppBundle(dir / "NoId.app"), std::nullopt);
    EXPECT_EQ(setup.scanner.inspectAppBundle(dir / "missing.app"), std::nullopt);
}

TEST(AppScanner, SkipsBundlesWhoseNamesAreNotUTF8) {
    // Such a name cannot be written into any record document.
    TempDir dir;
    // The bytes ff and fe never occur in valid UTF-8.
    writeBundle(dir.path(), "Bad\xff\xfe.app", {{"CFBundleIdentifier", "com.example.Bad"}});
    // c0 af is an overlong form of "/": it has the bit pattern of a two-byte sequence but is
    // invalid, so a check of lead and continuation bits alone would let it through.
    writeBundle(dir.path(), "Overlong\xc0\xaf.app", {{"CFBundleIdentifier", "com.example.Overlong"}});
    // Valid text outside ASCII must still be listed, so the filter cannot simply reject high
    // bytes.
    writeBundle(dir.path(), "画板.app", {{"CFBundleIdentifier", "com.example.Board"}});

    ScannerSetup setup({dir.path()});
    const auto records = setup.scanner.scanInstalledApps(false);
    EXPECT_EQ(namesOf(records), std::vector<std::string>{"画板.app"});
    for (const auto& record : records) EXPECT_TRUE(json::encodeDocument(record)) << record.appBundleName;
}

// Identifiers are compared without regard to case, and the order of the search folders decides
// which copy is kept. The surviving record keeps its own spelling of the identifier.
TEST(AppScanner, TheFirstBundlePerIdentifierWins) {
    TempDir system;
    TempDir user;
    writeBundle(system.path(), "Tool.app", {{"CFBundleIdentifier", "com.Example.Tool"}, {"CFBundleName", "System"}});
    writeBundle(user.path(), "Tool.app", {{"CFBundleIdentifier", "COM.EXAMPLE.TOOL"}, {"CFBundleName", "User"}});
    writeBundle(user.path(), "Only.app", {{"CFBundleIdentifier", "com.example.Only"}});
    // Within one folder the earlier entry of the listing wins.
    writeBundle(user.path(), "A Copy.app", {{"CFBundleIdentifier", "com.example.twin"}, {"CFBundleName", "Twin A"}});
    writeBundle(user.path(), "B Copy.app", {{"CFBundleIdentifier", "com.example.Twin"}, {"CFBundleName", "Twin B"}});

    ScannerSetup setup({system.path(), user.path()});
    auto records = setup.scanner.scanInstalledApps(false);
    // Five bundles collapse to three records: one Tool, Only and one twin.
    ASSERT_EQ(records.size(), 3u);
    const auto* tool = findRecord(records, "com.Example.Tool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->bundleURL, system / "Tool.app");
    EXPECT_EQ(tool->displayNameEn, "System");
    // The lookup is case-sensitive, so null here proves that the user's copy was dropped and not
    // listed beside the system one.
    EXPECT_EQ(findRecord(records, "COM.EXAMPLE.TOOL"), nullptr);
    const auto* twin = findRecord(records, "com.example.twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->appBundleName, "A Copy.app");
}

// The sort key is the Chinese name when there is one, even an empty one, and otherwise the English
// name. Case is ignored and digit runs compare as numbers, so "app 2" precedes "App 10", where a
// plain text comparison would put "1" before "2".
TEST(AppScanner, SortsFinderLikeByChineseNameElseEnglishName) {
    TempDir dir;
    auto bundle = [&](const std::string& file, const std::string& en, std::optional<std::string> zh) {
        // The file name is part of the identifier, which keeps the bundles distinct so that none
        // is dropped as a duplicate.
        fs::path path = writeBundle(dir.path(), file, {{"CFBundleIdentifier", "com.example." + file}, {"CFBundleName", en}});
        // No value writes no strings file at all, while an empty string writes one with an empty
        // name.
        if (zh) writeStrings(path, "zh-Hans", "\"CFBundleName\" = \"" + *zh + "\";");
    };
    bundle("z.app", "Zeta", std::nullopt);
    bundle("ten.app", "App 10", std::nullopt);
    bundle("two.app", "app 2", std::nullopt);
    bundle("beta.app", "beta", std::nullopt);
    bundle("alpha.app", "Alpha", std::nullopt);
    bundle("byzh.app", "Aaaa", "Yankee");         // sorts by its Chinese name
    bundle("emptyzh.app", "Zzzz", std::string());  // an empty Chinese name sorts first

    ScannerSetup setup({dir.path()});
    // The keys in order are "", Alpha, app 2, App 10, beta, Yankee and Zeta. By English name
    // alone, byzh.app with "Aaaa" would come before alpha.app.
    EXPECT_EQ(namesOf(setup.scanner.scanInstalledApps(false)),
              (std::vector<std::string>{"emptyzh.app", "alpha.app", "two.app", "ten.app", "beta.app", "byzh.app",
                                        "z.app"}));
}

TEST(AppScanner, RunningMapKeepsTheLastLiveInstancePerIdentifier) {
    Apps running{
        std::make_shared<FakeRunningApplication>(100, "com.example.Tool"),
        std::make_shared<FakeRunningApplication>(200, "COM.EXAMPLE.TOOL"),
        std::make_shared<FakeRunningApplication>(300, "com.example.Tool", /*terminated=*/true),
        std::make_shared<FakeRunningApplication>(400, std::nullopt),
        std::make_shared<FakeRunningApplication>(500, "com.example.Ended", /*terminated=*/true),
        std::make_shared<FakeRunningApplication>(600, "com.example.Ümlaut"),
    };
    ScannerSetup setup({}, running);
    // Keys are lower-cased, so 100 and 200 share one key and the later 200 wins. The terminated
    // 300 must not replace it, 400 has no identifier to file it under, and 500 has ended. Ümlaut
    // shows that lower-casing reaches beyond ASCII.
    EXPECT_EQ(setup.scanner.currentRunningApplications(),
              (RunningMap{{"com.example.tool", 200}, {"com.example.ümlaut", 600}}));
}

TEST(AppScanner, MatchesRecordsAgainstOneRunningSnapshot) {
    TempDir dir;
    writeBundle(dir.path(), "Tool.app", {{"CFBundleIdentifier", "com.example.TOOL"}});
    writeBundle(dir.path(), "Idle.app", {{"CFBundleIdentifier", "com.example.Idle"}});
    writeBundle(dir.path(), "Gone.app", {{"CFBundleIdentifier", "com.example.Gone"}});
    Apps running{
        std::make_shared<FakeRunningApplication>(41, "com.example.tool"),
        std::make_shared<FakeRunningApplication>(42, "com.example.Tool"),
        std::make_shared<FakeRunningApplication>(43, "com.example.Gone", /*terminated=*/true),
    };
    ScannerSetup setup({dir.path()}, running);
    auto records = setup.scanner.scanInstalledApps(false);
    EXPECT_EQ(setup.workspace->calls(), 1);  // once per scan, not once per bundle
    ASSERT_EQ(records.size(), 3u);
    const auto* tool = findRecord(records, "com.example.TOOL");
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->isRunning);
    // Processes 41 and 42 both match once case is ignored, and the later one is kept. The record
    // still carries the bundle's own spelling, TOOL.
    EXPECT_EQ(tool->processIdentifier, 42);
    // An application that was never started and one whose only instance has terminated must look
    // the same.
    for (const char* id : {"com.example.Idle", "com.example.Gone"}) {
        const auto* record = findRecord(records, id);
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->isRunning) << id;
        EXPECT_EQ(record->processIdentifier, std::nullopt) << id;
    }

    // A given map is used as it is; without one the workspace is asked now.
    auto given = setup.scanner.inspectAppBundle(dir / "Idle.app", RunningMap{{"com.example.idle", 7}});
    ASSERT_TRUE(given);
    EXPECT_EQ(given->processIdentifier, 7);
    // Still one call, because passing a map avoids asking the workspace again.
    EXPECT_EQ(setup.workspace->calls(), 1);
    auto fresh = setup.scanner.inspectAppBundle(dir / "Tool.app");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->processIdentifier, 42);
    EXPECT_EQ(setup.workspace->calls(), 2);
}

// Checking is costly, as it starts one codesign process per bundle, so a scan without it must
// start none and leave the state unknown.
TEST(AppScanner, ChecksCodeSigningOnlyWhenAsked) {
    TempDir dir;
    writeBundle(dir.path(), "One.app", {{"CFBundleIdentifier", "com.example.One"}});
    writeBundle(dir.path(), "Two.app", {{"CFBundleIdentifier", "com.example.Two"}});
    platform::ProcessResult reply;
    reply.exitCode = 0;
    // The details are placed in standard error because that is where codesign prints them. The
    // Authority line yields both the signing state and the recorded authority text.
    reply.standardError = "Identifier=x\nAuthority=Developer ID Application: Jane Doe (ABCDE12345)\n";

    ScannerSetup unchecked({dir.path()}, {}, reply);
    for (const auto& record : unchecked.scanner.scanInstalledApps(false)) {
        EXPECT_EQ(record.signState, CodeSignState::unknown);
        EXPECT_EQ(record.signingAuthority, std::nullopt);
    }
    EXPECT_TRUE(unchecked.runner->calls().empty());

    ScannerSetup checked({dir.path()}, {}, reply);
    auto records = checked.scanner.scanInstalledApps(true);
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.signState, CodeSignState::developerID);
        EXPECT_EQ(record.signingAuthority, "Developer ID Application: Jane Doe (ABCDE12345)");
    }
    // Compares whole argument lists in order, so a changed flag, a second call for one bundle or a
    // different sequence fails here.
    EXPECT_EQ(checked.runner->calls(),
              (std::vector<std::vector<std::string>>{
                  {"/usr/bin/codesign", "-dv", "--verbose=2", (dir / "One.app").string()},
                  {"/usr/bin/codesign", "-dv", "--verbose=2", (dir / "Two.app").string()}}));
}

TEST(AppScanner, RecordsSizeAndModificationTime) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Sized.app", {{"CFBundleIdentifier", "com.example.Sized"}});
    writeFile(bundle / "Contents" / "MacOS" / "Sized", std::string(1000, 'x'));
    // Done after the contents are written, because creating an entry in a folder updates that
    // folder's modification time.
    setModificationTime(bundle, 1740816000);  // 2025-03-01T08:00:00Z

    ScannerSetup setup({dir.path()});
    auto record = setup.scanner.inspectAppBundle(bundle);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->sizeBytes, AppScanner::directorySize(bundle));
    // More than the 1000 bytes of the executable, since the property list is counted too.
    EXPECT_GT(record->sizeBytes, 1000);
    EXPECT_EQ(record->modifiedAt, Timestamp(std::chrono::seconds(1740816000)));
    // A trailing separator names the same bundle.
    auto slashed = setup.scanner.inspectAppBundle(bundle.string() + "/");
    ASSERT_TRUE(slashed);
    // The file name of a path ending in a separator is empty, so both names would be blank if the
    // separator were not dropped first.
    EXPECT_EQ(slashed->appBundleName, "Sized.app");
    EXPECT_EQ(slashed->displayNameEn, "Sized");
}

TEST(DirectorySize, CountsRegularFilesIncludingHiddenOnesAndFollowsNoLinks) {
    TempDir dir;
    fs::path root = dir / "Root.app";
    writeFile(root / "a", std::string(100, 'a'));
    writeFile(root / ".hidden", std::string(20, 'h'));
    writeFile(root / "Contents" / "Resources" / "b", std::string(3, 'b'));
    writeFile(root / "Contents" / ".cache" / "c", std::string(7, 'c'));
    fs::create_directories(root / "Contents" / "Empty");
    writeFile(dir / "outside" / "big", std::string(5000, 'o'));
    // Following either link would add the 5000 bytes outside the bundle.
    fs::create_directory_symlink(dir / "outside", root / "linked-folder");
    fs::create_symlink(dir / "outside" / "big", root / "linked-file");
    // A pipe is not a regular file and adds nothing; opening it for reading could block with no
    // writer present.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);
    // 100 + 20 + 3 + 7 = 130, from the four regular files, two of them hidden or in a hidden
    // folder.
    EXPECT_EQ(AppScanner::directorySize(root), 130);

    // Deep nesting is walked without running out of stack or descriptors.
    fs::path deep = dir / "Deep";
    fs::path leaf = deep;
    // At 300 levels, a walk that kept one folder open per level would hold about 300 descriptors
    // at once.
    for (int i = 0; i < 300; ++i) leaf /= "d";
    writeFile(leaf / "file", "12345");
    EXPECT_EQ(AppScanner::directorySize(deep), 5);

    EXPECT_EQ(AppScanner::directorySize(dir / "missing"), 0);
    EXPECT_EQ(AppScanner::directorySize(root / "a"), 0);  // a file is no folder
    // The folder asked about may itself be a link (an app linked into place).
    fs::create_directory_symlink(root, dir / "Alias.app");
    // Only the starting path is resolved through a link; links found inside it are still skipped,
    // so the total matches the direct walk.
    EXPECT_EQ(AppScanner::directorySize(dir / "Alias.app"), 130);
}

}  // namespace
}  // namespace orvane
