#include "core/storage/atomic_file_store.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

#include "core/json/json_document.hpp"
#include "core/models/catalog.hpp"
#include "core/platform/unique_fd.hpp"
#include "support/temp_dir.hpp"

// POSIX leaves it to the program to declare this variable; spawnWorker copies it.
extern char** environ;

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;
using Doc = nlohmann::json;

// With the error_code overload, a folder that cannot be opened gives an empty set instead of an
// exception.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

// Names of hidden temporary files ("." + name + "." + UUID + ".tmp") in a folder.
std::vector<std::string> temporaries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& name : namesIn(folder)) {
        // The length test comes first: for a three-letter name, size() - 4 would wrap round and
        // compare would throw. The suffix alone decides, so this catches more than the exact form
        // named above.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) out.push_back(name);
    }
    return out;
}

// Files moved aside as "<name>.unreadable-<stamp>[-n]".
std::vector<fs::path> asideFiles(const fs::path& folder, const std::string& name) {
    std::vector<fs::path> out;
    // Dots in the name are escaped so they match literally: "audit-log.json" becomes
    // "audit-log\.json". Other regex metacharacters are not escaped, so names passed here must not
    // contain them.
    const std::regex pattern(std::regex_replace(name, std::regex(R"(\.)"), R"(\.)") +
                             R"(\.unreadable-\d{8}T\d{6}Z(-\d+)?)");
    for (const auto& n : namesIn(folder)) {
        if (std::regex_match(n, pattern)) out.push_back(folder / n);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The timestamp is fixed, so two entries made from the same arguments compare equal and whole logs
// can be checked with ==. The default summary is not ASCII, which takes UTF-8 text through each
// save and load.
AuditEntry entry(const std::string& id, const std::string& summary = "已完成") {
    AuditEntry e;
    e.id = id;
    e.timestamp = Timestamp{std::chrono::seconds{1740816000}};
    e.action = "install";
    e.targetId = "pixel";
    e.summary = summary;
    e.succeeded = true;
    return e;
}

class AtomicFileStoreTest : public ::testing::Test {
protected:
    // Declaration order matters: base is built from tmp, and store from base. Neither "share" nor
    // "OrvaneTools" exists at the start, so tests can tell whether a call created them.
    orvane::testing::TempDir tmp;
    fs::path base = tmp / "share" / "OrvaneTools";
    AtomicFileStore store{base};
};

TEST_F(AtomicFileStoreTest, LayoutUnderTheBaseDirectory) {
    EXPECT_EQ(store.baseDirectory(), base);
    EXPECT_EQ(store.preferencesURL(), base / "preferences.json");
    EXPECT_EQ(store.backupIndexURL(), base / "backups-index.json");
    EXPECT_EQ(store.auditLogURL(), base / "audit-log.json");
    EXPECT_EQ(store.backupsRootURL(), base / "Backups");
    EXPECT_EQ(store.cacheRootURL(), base / "Cache");
    EXPECT_FALSE(fs::exists(base));  // construction touches nothing
}

TEST_F(AtomicFileStoreTest, DefaultStoreFollowsXdgDataHome) {
    // Must be set before makeDefault and stay alive through it, since the expected base directory
    // comes from this variable.
    orvane::testing::ScopedEnv xdg("XDG_DATA_HOME", (tmp / "xdg").string());
    auto made = AtomicFileStore::makeDefault();
    ASSERT_TRUE(made.hasValue()) << made.error();
    EXPECT_EQ(made->baseDirectory(), tmp / "xdg" / "OrvaneTools");
    EXPECT_FALSE(fs::exists(tmp / "xdg"));
}

TEST_F(AtomicFileStoreTest, LoadsWithoutADataDirectoryGiveDefaultsAndCreateNothing) {
    EXPECT_EQ(store.loadPreferences(), AppPreferences::defaults());
    EXPECT_EQ(store.loadBackupIndex(), BackupIndex::empty());
    EXPECT_TRUE(store.loadAuditLog().empty());
    EXPECT_FALSE(fs::exists(tmp / "share"));
}

TEST_F(AtomicFileStoreTest, LoadsOfBrokenFilesGiveDefaultsAndLeaveTheFilesAlone) {
    // The contents fail at different depths: no text at all, a wrong root type, truncated JSON,
    // then well-formed JSON with a missing or wrong-typed key. The byte string needs its explicit
    // length of 3, because it starts with a NUL that would otherwise end it. 1e400 is valid JSON
    // grammar but exceeds the range of a double.
    const struct {
        fs::path file;
        std::string content;
    } cases[] = {
        {store.preferencesURL(), ""},
        {store.preferencesURL(), "[]"},
        {store.preferencesURL(), "{"},
        {store.preferencesURL(), "null"},
        {store.preferencesURL(), std::string("\0\xff\x01", 3)},
        // one wrong-typed key costs every key, including the valid one
        {store.preferencesURL(), R"({"maxBackupsPerTool": 5, "checkIntervalHours": "4"})"},
        {store.backupIndexURL(), "[]"},
        {store.backupIndexURL(), R"({"schemaVersion": 1, "snapshots": []})"},
        {store.backupIndexURL(), R"({"schemaVersion": 1, "snapshots": [{"id": "x"}], "metadata": {}})"},
        {store.auditLogURL(), "{}"},
        {store.auditLogURL(), R"([{"id": "a", "timestamp": "2025-03-01T08:00:00Z", "action": "install",
                                   "targetId": "t", "summary": "s"}])"},
        {store.auditLogURL(), "[1e400]"},
    };
    for (const auto& c : cases) {
        // Each case starts with one file alone, so the other two loaders meet a missing file and
        // must give defaults as well.
        fs::remove_all(base);
        writeFile(c.file, c.content);
        // Taken after the write, so the comparison below also catches a lock or aside file created
        // by a load.
        const auto before = namesIn(base);
        EXPECT_EQ(store.loadPreferences(), AppPreferences::defaults()) << c.content;
        EXPECT_EQ(store.loadBackupIndex(), BackupIndex::empty()) << c.content;
        EXPECT_TRUE(store.loadAuditLog().empty()) << c.content;
        EXPECT_EQ(readFile(c.file), c.content);
        EXPECT_EQ(namesIn(base), before);
    }
}

TEST_F(AtomicFileStoreTest, LoadsNeverHangOnOrSwallowWhatIsNotARegularFile) {
    // A FIFO would block a plain open; a huge sparse file would be read whole.
    fs::create_directories(base);
    ASSERT_EQ(::mkfifo(store.preferencesURL().c_str(), 0600), 0);
    // A directory in place of the log: on Linux it can be opened for reading, but reading from it
    // fails.
    fs::create_directories(store.auditLogURL());
    {
        int fd = ::open(store.backupIndexURL().c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // 128 << 20 is 134217728 bytes (128 MiB). The cast to off_t comes before the shift, so the
        // arithmetic is done in that type.
        ASSERT_EQ(::ftruncate(fd, off_t{128} << 20), 0);  // sparse, beyond any document of ours
        ::close(fd);
    }
    EXPECT_EQ(store.loadPreferences(), AppPreferences::defaults());
    EXPECT_EQ(store.loadBackupIndex(), BackupIndex::empty());
    EXPECT_TRUE(store.loadAuditLog().empty());
}

TEST_F(AtomicFileStoreTest, SavedDocumentsLoadBack) {
    AppPreferences p = AppPreferences::defaults();
    // The values differ from the defaults on purpose: a load that failed and fell back to defaults
    // would not compare equal.
    p.developerModeEnabled = true;
    p.workspacePaths = {"/home/u/src"};
    p.toolChannels.insert_or_assign("pixel", ReleaseChannel::beta);
    ASSERT_TRUE(store.savePreferences(p).hasValue());
    EXPECT_EQ(store.loadPreferences(), p);

    BackupIndex index;
    index.schemaVersion = 3;
    index.snapshots.push_back(RollbackSnapshot{"ID", "com.orvane.X", "X.app", "1.0", std::nullopt,
                                               Timestamp{std::chrono::seconds{1}}, (base / "Backups/X.app").string(),
                                               "更新前备份", 10});
    // A key holding null has to come back as a key, not vanish.
    index.metadata["k"] = JSONValue::null();
    ASSERT_TRUE(store.saveBackupIndex(index).hasValue());
    EXPECT_EQ(store.loadBackupIndex(), index);

    // The file is the stored form: sorted keys, slashes unescaped.
    const std::string text = readFile(store.backupIndexURL());
    // If "metadata" were missing, find would return npos, the largest value, and the comparison
    // would fail as well.
    EXPECT_LT(text.find("\"metadata\""), text.find("\"schemaVersion\""));
    EXPECT_NE(text.find(base.string() + "/Backups/X.app"), std::string::npos);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_EQ(text.find("build"), std::string::npos);
}

TEST_F(AtomicFileStoreTest, FirstWriteCreatesMissingFolders) {
    ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue());
    EXPECT_TRUE(fs::is_regular_file(store.preferencesURL()));

    // Three folder levels are missing here, not just the last one.
    const fs::path nested = tmp / "exports" / "a" / "b" / "catalog.json";
    ToolCatalog catalog;
    catalog.sourceId = "local";
    ASSERT_TRUE(store.writeJSONAtomically(catalog, nested).hasValue());
    auto back = store.readJSON<ToolCatalog>(nested);
    // Two layers to check: the outer result says whether reading worked, the inner optional
    // whether the file existed. Hence the double dereference below.
    ASSERT_TRUE(back.hasValue());
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, catalog);
}

TEST_F(AtomicFileStoreTest, ARelativeTargetWithoutAFolderIsWrittenInTheWorkingDirectory) {
    // As "orvane catalog export out.json" asks for.
    struct RestoreCwd {
        fs::path old = fs::current_path();
        ~RestoreCwd() { fs::current_path(old); }
    } restore;
    fs::current_path(tmp.path());
    ToolCatalog catalog;
    catalog.sourceId = "local";
    auto written = store.writeJSONAtomically(catalog, "out.json");
    ASSERT_TRUE(written.hasValue()) << written.error().description();
    EXPECT_EQ(namesIn(tmp.path()), std::set<std::string>{"out.json"});
    auto back = store.readJSON<ToolCatalog>("out.json");
    ASSERT_TRUE(back.hasValue() && back->has_value());
    EXPECT_EQ(**back, catalog);

    // The working folder deleted under us: the failure names the file asked
    // for, not the hidden temporary one, and says why in Chinese.
    fs::create_directories(tmp / "gone");
    fs::current_path(tmp / "gone");
    fs::remove(tmp / "gone");
    auto orphaned = store.writeJSONAtomically(catalog, "out.json");
    ASSERT_FALSE(orphaned.hasValue());
    EXPECT_EQ(orphaned.error().description(), "写入“out.json”失败：文件或文件夹不存在");
}

TEST_F(AtomicFileStoreTest, OverwritingLeavesOneFileAndNoTemporary) {
    for (std::int64_t n = 1; n <= 3; ++n) {
        AppPreferences p = AppPreferences::defaults();
        p.maxBackupsPerTool = n;
        ASSERT_TRUE(store.savePreferences(p).hasValue());
    }
    // Set equality also rules out a lock file or an aside file: saving preferences leaves nothing
    // but the document.
    EXPECT_EQ(namesIn(base), std::set<std::string>{"preferences.json"});
    EXPECT_EQ(store.loadPreferences().maxBackupsPerTool, 3);
}

TEST_F(AtomicFileStoreTest, AFailedSwapReturnsTheErrorAndLeavesNoTemporary) {
    // A non-empty folder where the file belongs: the rename cannot replace it,
    // whoever runs the test (root included).
    for (const fs::path& target : {store.preferencesURL(), tmp / "export" / "catalog.json"}) {
        writeFile(target / "keep.txt", "mine");
        auto written = target == store.preferencesURL() ? store.savePreferences(AppPreferences::defaults())
                                                        : store.writeJSONAtomically(ToolCatalog{}, target);
        ASSERT_FALSE(written.hasValue()) << target;
        EXPECT_EQ(written.error().kind, StoreError::Kind::fileSystem);
        EXPECT_EQ(written.error().description(), "替换“" + target.string() + "”失败：目标是一个文件夹");
        EXPECT_THAT(temporaries(target.parent_path()), ::testing::IsEmpty()) << target;
        EXPECT_EQ(readFile(target / "keep.txt"), "mine");
        EXPECT_THAT(asideFiles(target.parent_path(), target.filename().string()), ::testing::IsEmpty());
    }
}

// A preferences file kept elsewhere (a dotfiles folder) and linked in.
TEST_F(AtomicFileStoreTest, WritesGoThroughALinkToItsTarget) {
    const fs::path dotfiles = tmp / "dotfiles" / "orvane";
    const fs::path target = dotfiles / "preferences.json";
    struct Case {
        const char* name;
        fs::path linkTo;  // as stored in the link
    };
    const Case cases[] = {{"absolute", target}, {"relative", fs::path("../../dotfiles/orvane/preferences.json")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(tmp / "dotfiles");
        fs::remove_all(base);
        writeFile(target, R"({"maxBackupsPerTool": 5, "mine": "keep"})");
        fs::create_directories(base);
        // Through a second link, so a chain is followed to its end.
        fs::create_symlink(c.linkTo, base / "hop.json");
        fs::create_symlink("hop.json", store.preferencesURL());

        AppPreferences p = store.loadPreferences();
        EXPECT_EQ(p.maxBackupsPerTool, 5);
        p.maxBackupsPerTool = 6;
        ASSERT_TRUE(store.savePreferences(p).hasValue());

        EXPECT_TRUE(fs::is_symlink(store.preferencesURL()));
        EXPECT_EQ(fs::read_symlink(store.preferencesURL()), "hop.json");
        EXPECT_TRUE(fs::is_symlink(base / "hop.json"));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
        const Doc onDisk = Doc::parse(readFile(target));
        EXPECT_EQ(onDisk["maxBackupsPerTool"], 6);
        EXPECT_EQ(onDisk["mine"], "keep");
        EXPECT_THAT(temporaries(dotfiles), ::testing::IsEmpty());
        EXPECT_THAT(temporaries(base), ::testing::IsEmpty());
        EXPECT_EQ(namesIn(dotfiles), std::set<std::string>{"preferences.json"});
    }
}

TEST_F(AtomicFileStoreTest, AnUnreadableLinkedFileIsMovedAsideBesideItsTarget) {
    const fs::path target = tmp / "dotfiles" / "preferences.json";
    writeFile(target, "not json");
    fs::create_directories(base);
    fs::create_symlink(target, store.preferencesURL());
    ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue());
    const auto aside = asideFiles(target.parent_path(), "preferences.json");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(aside[0]), "not json");
    EXPECT_TRUE(fs::is_symlink(store.preferencesURL()));
    EXPECT_EQ(store.loadPreferences(), AppPreferences::defaults());
}

// Neither a dangling link nor a loop says where the file belongs: the write
// fails with the link's own error and nothing on disk changes.
TEST_F(AtomicFileStoreTest, DanglingLinksAndLoopsFailTheWriteAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::errc expected;
    };
    const fs::path url = store.preferencesURL();
    const Case cases[] = {
        {"dangling", [&] { fs::create_symlink(tmp / "gone" / "preferences.json", url); },
         std::errc::no_such_file_or_directory},
        {"dangling into an existing folder", [&] { fs::create_symlink(tmp / "missing.json", url); },
         std::errc::no_such_file_or_directory},
        {"self", [&] { fs::create_symlink("preferences.json", url); }, std::errc::too_many_symbolic_link_levels},
        {"two-link loop",
         [&] {
             fs::create_symlink("other.json", url);
             fs::create_symlink("preferences.json", base / "other.json");
         },
         std::errc::too_many_symbolic_link_levels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(base);
        fs::create_directories(base);
        c.plant();
        const auto before = namesIn(base);
        const fs::path linkTo = fs::read_symlink(url);
        auto written = store.savePreferences(AppPreferences::defaults());
        ASSERT_FALSE(written.hasValue());
        EXPECT_EQ(written.error().kind, StoreError::Kind::fileSystem);
        EXPECT_EQ(written.error().code, std::make_error_code(c.expected));
        EXPECT_EQ(namesIn(base), before);
        EXPECT_EQ(fs::read_symlink(url), linkTo);
        EXPECT_FALSE(fs::exists(tmp / "missing.json"));
        EXPECT_FALSE(fs::exists(tmp / "gone"));
    }
}

TEST_F(AtomicFileStoreTest, WritesThatCannotStartChangeNothing) {
    // The parent "folder" is a file.
    writeFile(tmp / "plain", "x");
    auto blocked = store.writeJSONAtomically(AppPreferences::defaults(), tmp / "plain" / "p.json");
    ASSERT_FALSE(blocked.hasValue());
    EXPECT_EQ(blocked.error().description(),
              "写入“" + (tmp / "plain" / "p.json").string() + "”失败：路径中有一项不是文件夹");
    EXPECT_EQ(readFile(tmp / "plain"), "x");

    // A value that cannot be encoded: no file, no temporary, old content kept.
    const fs::path target = tmp / "out" / "catalog.json";
    writeFile(target, "old");
    ToolCatalog bad;
    bad.metadata["x"] = JSONValue::number(std::nan(""));
    auto encoded = store.writeJSONAtomically(bad, target);
    ASSERT_FALSE(encoded.hasValue());
    EXPECT_EQ(encoded.error().kind, StoreError::Kind::encoding);
    EXPECT_EQ(namesIn(target.parent_path()), std::set<std::string>{"catalog.json"});
    EXPECT_EQ(readFile(target), "old");
}

TEST_F(AtomicFileStoreTest, AnUndecodableOwnDocumentIsMovedAsideBeforeItIsOverwritten) {
    const std::string badPreferences = R"({"maxBackupsPerTool": 5, "checkIntervalHours": "4", "mine": "keep me"})";
    const std::string badIndex = R"({"schemaVersion": 1, "snapshots": [{"id": "lost?"}], "metadata": {}})";
    const std::string badLog = "[{\"id\": \"old\", \"summary\": \"\xe6\x97\xa7\"}, 12";
    const struct {
        fs::path file;
        std::string content;
        std::function<void()> write;
    } cases[] = {
        {store.preferencesURL(), badPreferences,
         [&] { ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue()); }},
        {store.preferencesURL(), "[]",
         [&] {
             ASSERT_TRUE(store.writeJSONAtomically(AppPreferences::defaults(), store.preferencesURL()).hasValue());
         }},
        {store.backupIndexURL(), badIndex,
         [&] { ASSERT_TRUE(store.saveBackupIndex(BackupIndex::empty()).hasValue()); }},
        {store.auditLogURL(), badLog, [&] { store.appendAudit(entry("new"), 200); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(base);
        writeFile(c.file, c.content);
        c.write();
        const auto aside = asideFiles(base, c.file.filename().string());
        ASSERT_EQ(aside.size(), 1u) << c.file;
        EXPECT_EQ(readFile(aside[0]), c.content);  // byte for byte
        EXPECT_NE(readFile(c.file), c.content);
        EXPECT_THAT(temporaries(base), ::testing::IsEmpty());
    }
    // What the program then sees is what it wrote: the audit log holds the new entry alone.
    ASSERT_EQ(store.loadAuditLog().size(), 1u);
    EXPECT_EQ(store.loadAuditLog()[0].id, "new");
}

TEST_F(AtomicFileStoreTest, EachUnreadableVersionGetsItsOwnAsideFile) {
    writeFile(store.preferencesURL(), "first broken");
    ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue());
    writeFile(store.preferencesURL(), "second broken");
    ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue());
    const auto aside = asideFiles(base, "preferences.json");
    // The stamp counts whole seconds and both saves usually fall within one, so the name then
    // needs its numeric suffix to keep the first file from being replaced.
    ASSERT_EQ(aside.size(), 2u);
    std::set<std::string> contents{readFile(aside[0]), readFile(aside[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"first broken", "second broken"}));
}

TEST_F(AtomicFileStoreTest, DecodableEmptyOrForeignFilesAreNotMovedAside) {
    // A decodable own document is simply replaced.
    writeFile(store.preferencesURL(), R"({"maxBackupsPerTool": 5, "unknownKey": 1})");
    ASSERT_TRUE(store.savePreferences(AppPreferences::defaults()).hasValue());
    store.appendAudit(entry("one"), 200);
    // The second append finds a decodable log written by the first; the two index saves below do
    // the same for the index.
    store.appendAudit(entry("two"), 200);
    ASSERT_TRUE(store.saveBackupIndex(BackupIndex::empty()).hasValue());
    ASSERT_TRUE(store.saveBackupIndex(BackupIndex::empty()).hasValue());
    // An empty file holds nothing to keep.
    writeFile(store.backupIndexURL(), "");
    ASSERT_TRUE(store.saveBackupIndex(BackupIndex::empty()).hasValue());
    for (const char* name : {"preferences.json", "audit-log.json", "backups-index.json"}) {
        EXPECT_THAT(asideFiles(base, name), ::testing::IsEmpty()) << name;
    }
    // Other documents (an exported catalog) are the caller's: overwritten as asked.
    const fs::path exported = tmp / "catalog.json";
    // The same kind of broken content that would be moved aside under one of the store's own
    // names.
    writeFile(exported, "not json");
    ASSERT_TRUE(store.writeJSONAtomically(ToolCatalog{}, exported).hasValue());
    EXPECT_THAT(asideFiles(tmp.path(), "catalog.json"), ::testing::IsEmpty());
}

TEST_F(AtomicFileStoreTest, AuditAppendCreatesInsertsFirstAndCaps) {
    store.appendAudit(entry("first"), 200);
    ASSERT_EQ(store.loadAuditLog(), AuditLog{entry("first")});

    AuditLog full;
    // Logs are stored newest first, so old-0 is the newest of these and old-199 the oldest.
    for (int i = 0; i < 200; ++i) full.push_back(entry("old-" + std::to_string(i)));
    ASSERT_TRUE(store.writeJSONAtomically(full, store.auditLogURL()).hasValue());
    // The new entry goes to the front, making 201; the cap of 200 then drops old-199 from the end.
    store.appendAudit(entry("new"), 200);
    const AuditLog capped = store.loadAuditLog();
    ASSERT_EQ(capped.size(), 200u);
    EXPECT_EQ(capped.front().id, "new");
    EXPECT_EQ(capped[1].id, "old-0");
    EXPECT_EQ(capped.back().id, "old-198");  // the oldest is gone

    store.appendAudit(entry("only"), 1);
    EXPECT_EQ(store.loadAuditLog(), AuditLog{entry("only")});

    // A cap of 0 still writes the file, as an empty array, rather than skipping the write or
    // deleting the log.
    store.appendAudit(entry("none"), 0);
    EXPECT_TRUE(fs::is_regular_file(store.auditLogURL()));
    EXPECT_TRUE(store.loadAuditLog().empty());
    // Parsed directly because loadAuditLog also returns an empty log for a missing or broken file,
    // which would hide the difference.
    EXPECT_EQ(Doc::parse(readFile(store.auditLogURL())), Doc::array());
}

TEST_F(AtomicFileStoreTest, AuditEntriesWithInvalidTextAreKeptWithReplacementCharacters) {
    store.appendAudit(entry("before"), 200);
    AuditEntry typed = entry("typed", "未找到工具：\xff");
    typed.targetId = "\xff";
    store.appendAudit(typed, 200);

    const AuditLog log = store.loadAuditLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].id, "typed");
    EXPECT_EQ(log[0].targetId, "\xEF\xBF\xBD");
    EXPECT_EQ(log[0].summary, "未找到工具：\xEF\xBF\xBD");
    EXPECT_EQ(log[1].id, "before");
}

TEST_F(AtomicFileStoreTest, ALongLogIsReadUpToTheCapAndStillCheckedWhole) {
    AuditLog many;
    for (int i = 0; i < 500; ++i) many.push_back(entry("e-" + std::to_string(i)));
    ASSERT_TRUE(store.writeJSONAtomically(many, store.auditLogURL()).hasValue());
    const AuditLog first = store.loadAuditLog(3);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[2].id, "e-2");
    EXPECT_EQ(store.loadAuditLog().size(), 500u);

    store.appendAudit(entry("new"), 200);
    const AuditLog capped = store.loadAuditLog();
    ASSERT_EQ(capped.size(), 200u);
    EXPECT_EQ(capped[0].id, "new");
    EXPECT_EQ(capped[199].id, "e-198");

    // An entry past the cap that lacks a key still makes the log unreadable.
    Doc bad = Doc::parse(readFile(store.auditLogURL()));
    bad[150].erase("summary");
    writeFile(store.auditLogURL(), bad.dump());
    EXPECT_TRUE(store.loadAuditLog(3).empty());
    store.appendAudit(entry("after"), 200);
    EXPECT_EQ(store.loadAuditLog(), AuditLog{entry("after")});
    EXPECT_EQ(asideFiles(base, "audit-log.json").size(), 1u);
}

TEST_F(AtomicFileStoreTest, AuditAppendSwallowsWriteFailures) {
    writeFile(store.auditLogURL() / "occupied", "x");  // the log's path is a non-empty folder
    // appendAudit returns nothing, so a failure can be judged only by what is on disk afterwards.
    store.appendAudit(entry("lost"), 200);
    EXPECT_TRUE(fs::is_directory(store.auditLogURL()));
    EXPECT_THAT(temporaries(base), ::testing::IsEmpty());

    // Constructing the store touches no files, so the plain file can be put in its parent's place
    // afterwards.
    AtomicFileStore nowhere(tmp / "plain-file" / "OrvaneTools");
    writeFile(tmp / "plain-file", "x");
    nowhere.appendAudit(entry("lost"), 200);
    EXPECT_EQ(readFile(tmp / "plain-file"), "x");
}

TEST_F(AtomicFileStoreTest, ReadJsonTellsMissingFromBroken) {
    auto missing = store.readJSON<AppPreferences>(base / "nothing.json");
    ASSERT_TRUE(missing.hasValue());
    EXPECT_FALSE(missing->has_value());

    writeFile(base / "broken.json", "{\"schemaVersion\": ");
    auto broken = store.readJSON<ToolCatalog>(base / "broken.json");
    ASSERT_FALSE(broken.hasValue());
    EXPECT_EQ(broken.error().kind, StoreError::Kind::decoding);
    EXPECT_EQ(broken.error().description(), "无法读取“" + (base / "broken.json").string() +
                                                "”：数据不是有效的 JSON：内容意外结束（第 1 行第 19 列）");

    writeFile(base / "wrong.json", "{}");
    EXPECT_FALSE(store.readJSON<ToolCatalog>(base / "wrong.json").hasValue());

    writeFile(base / "prefs.json", R"({"checkIntervalHours": 6})");
    auto read = store.readJSON<AppPreferences>(base / "prefs.json");
    ASSERT_TRUE(read.hasValue());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ((*read)->checkIntervalHours, 6);
}

TEST_F(AtomicFileStoreTest, EnsureDirectoriesIsIdempotentAndStopsAtTheFirstFailure) {
    ASSERT_TRUE(store.ensureDirectories().hasValue());
    EXPECT_TRUE(fs::is_directory(store.backupsRootURL()));
    EXPECT_TRUE(fs::is_directory(store.cacheRootURL()));
    writeFile(store.backupsRootURL() / "snap" / "X.app" / "Info.plist", "plist");
    ASSERT_TRUE(store.ensureDirectories().hasValue());
    EXPECT_EQ(readFile(store.backupsRootURL() / "snap" / "X.app" / "Info.plist"), "plist");
    // Preparing the folders creates no document and no lock file.
    EXPECT_EQ(namesIn(base), (std::set<std::string>{"Backups", "Cache"}));

    AtomicFileStore other(tmp / "other");
    // Occupies the Backups path with a file, which also brings the base folder into being.
    writeFile(other.backupsRootURL(), "a file where Backups belongs");
    auto failed = other.ensureDirectories();
    ASSERT_FALSE(failed.hasValue());
    EXPECT_EQ(failed.error().path, other.backupsRootURL());
    // Cache comes after Backups, so the failure must leave it uncreated.
    EXPECT_FALSE(fs::exists(other.cacheRootURL()));
}

TEST_F(AtomicFileStoreTest, ConcurrentAppendsWithinOneProcessLoseNothing) {
    constexpr int kThreads = 6, kEach = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            AtomicFileStore copy(base);  // each caller holds its own copy, as the engine does
            for (int i = 0; i < kEach; ++i)
                copy.appendAudit(entry("t" + std::to_string(t) + "-" + std::to_string(i)), 1000);
        });
    }
    for (auto& th : threads) th.join();
    const AuditLog log = store.loadAuditLog();
    EXPECT_EQ(log.size(), static_cast<std::size_t>(kThreads * kEach));
    std::set<std::string> ids;
    for (const auto& e : log) ids.insert(e.id);
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

// A killed write leaves its temporary file; the next holder of that
// document's lock removes it, and only temporaries of that document's own form.
TEST_F(AtomicFileStoreTest, LeftoverTemporariesGoUnderTheDocumentLock) {
    fs::create_directories(base);
    const std::string uuid = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
    const std::vector<std::string> leftovers{".audit-log.json." + uuid + ".tmp",
                                             ".backups-index.json." + uuid + ".tmp"};
    const std::vector<std::string> others{".audit-log.json.keep.tmp", ".audit-log.json." + uuid + ".tmp.bak",
                                          ".preferences.json." + uuid + ".tmp", "audit-log.json." + uuid + ".tmp"};
    for (const auto& name : leftovers) writeFile(base / name, "[");
    for (const auto& name : others) writeFile(base / name, "mine");
    store.appendAudit(entry("a"), 10);
    store.withDocumentLock(store.backupIndexURL(), [] {});
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(base / name)) << name;
    for (const auto& name : others) EXPECT_EQ(readFile(base / name), "mine") << name;
    EXPECT_EQ(store.loadAuditLog().size(), 1u);
}

// A link planted under a lock file's name, dangling or not, is never opened
// through: no file appears at its target, the user's file there is left
// alone, and the document is still locked while the body runs.
TEST_F(AtomicFileStoreTest, LockFilesAreNeverOpenedThroughALink) {
    fs::create_directories(base);
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "mine.txt", "mine");
    fs::create_symlink(elsewhere / "created-here", base / ".audit-log.json.lock");
    fs::create_symlink(elsewhere / "mine.txt", base / ".backups-index.json.lock");
    for (const fs::path& document : {store.auditLogURL(), store.backupIndexURL()}) {
        SCOPED_TRACE(document.string());
        // A document's lock file sits beside it, as "." + name + ".lock".
        const fs::path lock = base / ("." + document.filename().string() + ".lock");
        bool heldByUs = false;
        store.withDocumentLock(document, [&] {
            // O_NOFOLLOW makes this open fail if the planted link is still there, leaving heldByUs
            // false.
            platform::UniqueFd other(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
            // flock belongs to the open file description, so a second open conflicts even within
            // one process. LOCK_NB turns the wait into EWOULDBLOCK; any other error does not count
            // as proof that the lock is held.
            heldByUs = other.valid() && ::flock(other.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        });
        EXPECT_TRUE(heldByUs);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(lock)));
    }
    store.appendAudit(entry("a"), 10);
    EXPECT_EQ(store.loadAuditLog().size(), 1u);
    // symlink_status would also report a dangling link here, so nothing of any kind may exist at
    // that name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "created-here")));
    EXPECT_EQ(readFile(elsewhere / "mine.txt"), "mine");
}

// Whether another open file description can take the lock file now.
bool lockIsHeld(const fs::path& lock) {
    platform::UniqueFd other(::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    return other.valid() && ::flock(other.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// A folder lock is refused at a link in the folder's place, dangling or not:
// the body does not run and nothing appears where the link points. Links
// further up (a data directory the user moved) are followed as ever.
TEST_F(AtomicFileStoreTest, FolderLocksAreRefusedAtALinkAndMadeNowhereElse) {
    const fs::path elsewhere = tmp / "elsewhere";
    fs::create_directories(elsewhere);
    writeFile(elsewhere / "mine.txt", "mine");
    fs::create_directories(base);
    fs::create_directory_symlink(elsewhere, base / "Cache");
    fs::create_directory_symlink(tmp / "nowhere", base / "Dangling");
    for (const fs::path& link : {base / "Cache", base / "Dangling"}) {
        SCOPED_TRACE(link.string());
        bool ran = false;
        auto locked = store.withLockInFolder(link, "tool-x", [&] { ran = true; });
        ASSERT_FALSE(locked);
        EXPECT_EQ(locked.error().kind, StoreError::Kind::linkedFolder);
        EXPECT_EQ(locked.error().description(),
                  "“" + link.string() + "”是指向别处的链接，不是文件夹，已拒绝在其中加锁");
        EXPECT_FALSE(ran);
        EXPECT_TRUE(fs::is_symlink(link));
    }
    EXPECT_EQ(namesIn(elsewhere), std::set<std::string>{"mine.txt"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "nowhere")));

    writeFile(base / "Plain", "a file");
    auto notAFolder = store.withLockInFolder(base / "Plain", "tool-x", [] { ADD_FAILURE() << "ran without a folder"; });
    ASSERT_FALSE(notAFolder);
    EXPECT_EQ(notAFolder.error().kind, StoreError::Kind::fileSystem);

    // Through a linked data directory, and into a folder made on the way.
    const fs::path moved = tmp / "moved";
    fs::create_directories(moved);
    fs::create_directory_symlink(moved, tmp / "linked-data");
    AtomicFileStore linked(tmp / "linked-data");
    const fs::path folder = linked.cacheRootURL();
    bool held = false;
    auto locked =
        linked.withLockInFolder(folder, "tool-x", [&] { held = lockIsHeld(moved / "Cache" / ".tool-x.lock"); });
    ASSERT_TRUE(locked) << locked.error().description();
    EXPECT_TRUE(held);
}

// One audit_append_worker process (a helper program of this folder).
pid_t spawnWorker(const fs::path& dir, const std::string& tag, int count) {
    const std::string program = ORVANE_AUDIT_APPEND_WORKER;
    std::string dirText = dir.string();
    std::string countText = std::to_string(count);
    std::string tagText = tag;
    std::vector<char*> argv{const_cast<char*>(program.c_str()), dirText.data(), tagText.data(), countText.data(),
                            nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    return rc == 0 ? pid : -1;
}

TEST_F(AtomicFileStoreTest, AppendsFromSeveralProcessesAtOnceLoseNoEntry) {
    constexpr int kProcesses = 3, kEach = 40;
    // Also creates the data directory, and with it the "share" folder that will hold the "go"
    // file.
    store.appendAudit(entry("before"), 100000);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        pid_t pid = spawnWorker(base, "p" + std::to_string(p), kEach);
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    // Written after every worker has been spawned, so none starts appending while others are still
    // to be launched.
    writeFile(tmp / "share" / "go", "");
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A worker that skipped itself would also exit with 0, so the entry count below is what
        // proves that the appends took place.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const AuditLog log = store.loadAuditLog();
    // 3 * 40 entries from the workers plus the one written first: 121.
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kProcesses * kEach + 1));
    // New entries go to the front, so the one written before the workers started must be last.
    EXPECT_EQ(log.back().id, "before");
    std::set<std::string> ids;
    for (const auto& e : log) ids.insert(e.id);
    EXPECT_EQ(ids.size(), log.size());
    // Each process's own entries stay newest first.
    for (int p = 0; p < kProcesses; ++p) {
        // Starts one above the highest index: the first entry met must be 39 or lower, the next
        // lower still. Entries of other processes may lie in between and are skipped.
        int last = kEach;
        const std::string prefix = "p" + std::to_string(p) + "-";
        for (const auto& e : log) {
            if (e.id.rfind(prefix, 0) != 0) continue;
            const int i = std::stoi(e.id.substr(prefix.size()));
            EXPECT_LT(i, last) << e.id;
            last = i;
        }
    }
    EXPECT_THAT(temporaries(base), ::testing::IsEmpty());
}

}  // namespace
}  // namespace orvane
