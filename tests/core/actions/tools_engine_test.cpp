#include "core/actions/tools_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "core/actions/log_box.hpp"
#include "core/catalog/builtin_catalog.hpp"
#include "engine_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::EngineFixture;
using testing::ProgressLog;
using testing::readFile;
using testing::writeAppBundle;
using testing::writeFile;

// Matches the exact id only, unlike ToolsEngine::findTool, which also accepts other names and
// ignores case. The pointer refers into the vector and is null when nothing matches.
const ManagedTool* find(const std::vector<ManagedTool>& tools, const std::string& id) {
    auto it = std::find_if(tools.begin(), tools.end(), [&](const ManagedTool& t) { return t.id == id; });
    return it == tools.end() ? nullptr : &*it;
}

// Compares with the front entry because the log is kept newest first, so call this before another
// action runs. The ASSERT only leaves this helper on an empty log; the calling test goes on.
void expectReceiptMatchesNewestAudit(const ActionReceipt& receipt, const AuditLog& log) {
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().action, receipt.actionName);
    EXPECT_EQ(log.front().targetId, receipt.targetId);
    EXPECT_EQ(log.front().summary, receipt.message);
    EXPECT_EQ(log.front().succeeded, receipt.succeeded);
}

// ---- construction and preferences ----

using ToolsEngineSetup = EngineFixture;

TEST_F(ToolsEngineSetup, DefaultInstallerUsesBothApplicationFoldersOverTheSameStore) {
    // No installer is given, so the engine builds its own for the real /Applications folder. The
    // test only reads paths from it and runs no action.
    ToolsEngine engine(store, CatalogLoader(), AppScanner(), std::nullopt, LocalWorkspaceEngine());
    EXPECT_EQ(engine.installer().systemApplicationsDir(), fs::path("/Applications"));
    EXPECT_EQ(engine.installer().userApplicationsDir(), home() / "Applications");
    EXPECT_EQ(engine.installer().store().baseDirectory(), store.baseDirectory());
    // A given installer is kept.
    EXPECT_EQ(makeEngine().installer().systemApplicationsDir(), systemApps());
    EXPECT_FALSE(fs::exists(store.baseDirectory()));  // construction touches nothing
}

TEST_F(ToolsEngineSetup, LoadPreferencesAddsTheDefaultWorkspaceOnlyWhenNoneIsConfigured) {
    ToolsEngine engine = makeEngine();
    const std::string macApp = (home() / "mac-app").string();

    // The default is added only when ~/mac-app exists, so a user without that folder keeps an
    // empty list.
    EXPECT_TRUE(engine.loadPreferences().workspacePaths.empty());  // ~/mac-app absent

    fs::create_directories(home() / "mac-app");
    AppPreferences loaded = engine.loadPreferences();
    EXPECT_EQ(loaded.workspacePaths, std::vector<std::string>{macApp});
    // The added workspace does not switch developer mode on, which is what decides whether
    // projects are scanned at all.
    EXPECT_FALSE(loaded.developerModeEnabled);
    // The default lives only in the returned value. It is worked out again at each load, until the
    // caller saves it.
    EXPECT_FALSE(fs::exists(store.preferencesURL()));  // nothing written

    // A saved empty list is treated like no list at all, so the default cannot be removed by
    // emptying the list.
    AppPreferences emptied;
    ASSERT_TRUE(engine.savePreferences(emptied));
    EXPECT_EQ(engine.loadPreferences().workspacePaths, std::vector<std::string>{macApp});  // refilled

    AppPreferences elsewhere;
    // This folder does not exist, yet the entry is kept and ~/mac-app is not added: a configured
    // list is returned as it stands, without checking its paths.
    elsewhere.workspacePaths = {(root() / "gone").string()};
    ASSERT_TRUE(engine.savePreferences(elsewhere));
    EXPECT_EQ(engine.loadPreferences().workspacePaths, elsewhere.workspacePaths);

    // A plain file counts too.
    ASSERT_TRUE(engine.savePreferences(AppPreferences{}));
    fs::remove_all(home() / "mac-app");
    writeFile(home() / "mac-app", "not a folder");
    EXPECT_EQ(engine.loadPreferences().workspacePaths, std::vector<std::string>{macApp});
}

TEST_F(ToolsEngineSetup, SavePreferencesCreatesTheFolderAndReportsAFailedWrite) {
    ToolsEngine engine = makeEngine();
    AppPreferences preferences;
    preferences.maxBackupsPerTool = 7;
    preferences.pinnedToolIds = {"paint"};
    ASSERT_TRUE(engine.savePreferences(preferences));
    EXPECT_EQ(engine.loadPreferences(), preferences);

    // A data directory that cannot hold files: its path is a plain file.
    AtomicFileStore blocked(root() / "blocked" / "OrvaneTools");
    writeFile(root() / "blocked", "file");
    ToolsEngine broken(blocked, CatalogLoader(), AppScanner(std::vector<fs::path>{}), std::nullopt,
                       LocalWorkspaceEngine(), ToolsEnginePlatform{workspace, queue, clock});
    auto saved = broken.savePreferences(preferences);
    ASSERT_FALSE(saved);
    // Named by the document asked for, with the system's reason in Chinese.
    EXPECT_EQ(saved.error().description(),
              "写入“" + blocked.preferencesURL().string() + "”失败：路径中有一项不是文件夹");
    EXPECT_EQ(readFile(root() / "blocked"), "file");
}

TEST(ToolsEngineLookup, FindsByEveryNameIgnoringCaseFirstMatchWins) {
    // Builds a tool that can be found by id, bundle id, either display name or source folder. An
    // empty folder argument leaves out the project altogether, so that tool has no folder name to
    // match.
    auto tool = [](std::string id, std::string bundleId, std::string zh, std::string en, std::string folder) {
        ManagedTool t;
        t.id = std::move(id);
        t.bundleId = std::move(bundleId);
        ToolManifest manifest;
        manifest.name = {std::move(zh), std::move(en)};
        t.manifest = manifest;
        if (!folder.empty()) {
            LocalWorkspaceProject project;
            project.folderName = std::move(folder);
            t.localProject = project;
        }
        return t;
    };
    const std::vector<ManagedTool> tools{
        tool("paint", "com.example.Paint", "画板", "Paint Board", "paint-src"),
        tool("cafe", "com.example.cafe", "Caf\u00e9", "Coffee", ""),  // composed é
        tool("second", "com.example.second", "第二", "Paint Board", "Shared"),
    };
    struct Case {
        std::string key;
        std::optional<std::string> found;
    };
    // The keys try each kind of name in turn. Keys are not trimmed, so " paint" finds nothing, and
    // the empty key finds nothing either.
    for (const Case& c : std::vector<Case>{{"PAINT", "paint"},
                                           {"COM.EXAMPLE.PAINT", "paint"},
                                           {"画板", "paint"},
                                           {"paint board", "paint"},  // two match: the earlier wins
                                           {"PAINT-SRC", "paint"},
                                           {"shared", "second"},
                                           {"CAFE\u0301", "cafe"},  // decomposed: canonically equal
                                           {" paint", std::nullopt},
                                           {"", std::nullopt}}) {
        auto found = ToolsEngine::findTool(c.key, tools);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.found) << c.key;
    }
}

// ---- refresh ----

using ToolsEngineRefresh = EngineFixture;

TEST_F(ToolsEngineRefresh, LocalRefreshListsTheBuiltInCatalogAndReadsTheStore) {
    AuditEntry entry{"E1", Timestamp(std::chrono::seconds(1767225600)), "install", "paint", "已安装", true};
    ASSERT_TRUE(store.writeJSONAtomically(AuditLog{entry}, store.auditLogURL()));
    ToolsEngine engine = makeEngine();
    RefreshSnapshot snapshot = engine.refresh(AppPreferences{}, false, true);

    // The expected ids are read from the built-in seed instead of being written out, so the test
    // keeps up when the catalog changes. Sets are compared because order is not the point here.
    std::set<std::string> expected;
    for (const auto& manifest : BuiltinCatalog::makeOfficialSeed().tools) expected.insert(manifest.id);
    std::set<std::string> listed;
    for (const auto& tool : snapshot.tools) {
        listed.insert(tool.id);
        EXPECT_FALSE(tool.isInstalled());
        EXPECT_TRUE(tool.backups.empty());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(snapshot.warnings.empty());
    EXPECT_EQ(snapshot.backupTotalBytes, 0);
    EXPECT_EQ(snapshot.auditLog, AuditLog{entry});
}

TEST_F(ToolsEngineRefresh, BrokenIndexAndLogGiveEmptyListsAndStayOnDisk) {
    // A snapshot shows up only on a listed tool with its bundle id, so the test borrows one from
    // the built-in catalog.
    auto builtin = BuiltinCatalog::makeOfficialSeed().tools.front();
    RollbackSnapshot good;
    good.id = "S1";
    good.bundleId = builtin.bundleId;
    good.appBundleName = "X.app";
    good.version = "0.1";
    // Nothing is created at this path. The listing and the total below come from the index alone,
    // the total from the recorded sizeBytes.
    good.backupPath = (store.backupsRootURL() / "x" / "y").string();
    good.sourceLabel = "备份";
    good.sizeBytes = 5;
    BackupIndex index;
    index.snapshots = {good};
    ASSERT_TRUE(store.saveBackupIndex(index));
    ToolsEngine engine = makeEngine();
    auto withIndex = engine.refresh(AppPreferences{}, false, false);
    const ManagedTool* tool = find(withIndex.tools, builtin.id);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->backups.size(), 1u);
    EXPECT_EQ(withIndex.backupTotalBytes, 5);

    // One snapshot without a required key spoils the whole index; a broken log reads as empty.
    writeFile(store.backupIndexURL(), R"({"schemaVersion":1,"snapshots":[{"id":"S1"}],"metadata":{}})");
    writeFile(store.auditLogURL(), "[{\"id\":");
    auto broken = engine.refresh(AppPreferences{}, false, false);
    // The good snapshot saved earlier is gone from every tool, since the index file was
    // overwritten and is read as a whole or not at all.
    for (const auto& t : broken.tools) EXPECT_TRUE(t.backups.empty());
    EXPECT_TRUE(broken.auditLog.empty());
    // The refresh does not replace a log it cannot read, so its bytes stay on disk as they were.
    EXPECT_EQ(readFile(store.auditLogURL()), "[{\"id\":");
}

TEST_F(ToolsEngineRefresh, RemoteRefreshMergesSourcesAndWarnsForBrokenOnes) {
    auto release = makeZipRelease("Paint.app", "com.example.paint", "2.0.0");
    auto source = writeCatalog("fixture", {makeTool("paint", "com.example.paint", "画板", release)});
    CatalogSourceConfig missing{"missing", "缺失源", "file://" + (root() / "nope.json").string(), true, false};
    // Installed in upper case while the catalog uses lower case; the two must still be joined for
    // the update from 1.0.0 to 2.0.0 to be seen.
    writeAppBundle(userApps(), "Paint.app", "COM.EXAMPLE.PAINT", "1.0.0");
    ToolsEngine engine = makeEngine();

    auto remote = engine.refresh(remotePreferences({source, missing}), true, false);
    ASSERT_EQ(remote.warnings.size(), 1u);
    // rfind with position 0 is a starts-with test: the warning opens with the display name of the
    // failing source, and the rest of its text is left open.
    EXPECT_EQ(remote.warnings[0].rfind("缺失源：", 0), 0u);
    const ManagedTool* paint = find(remote.tools, "paint");
    ASSERT_TRUE(paint);
    ASSERT_TRUE(paint->installed);
    EXPECT_TRUE(paint->hasUpdate());
    EXPECT_EQ(remote.tools.front().id, "paint");  // the update puts it first

    // A local refresh drops what only a remote source lists, installed app included.
    auto local = engine.refresh(remotePreferences({source}), false, false);
    EXPECT_FALSE(find(local.tools, "paint"));
    EXPECT_TRUE(local.warnings.empty());
}

TEST_F(ToolsEngineRefresh, ProjectsAreScannedOnlyInDeveloperMode) {
    const fs::path workspaceRoot = root() / "workspace";
    writeProject(workspaceRoot, "Sketch", "com.example.sketch", "com.example.sketch");
    ToolsEngine engine = makeEngine();
    AppPreferences preferences;
    // The second folder does not exist. It must not keep the projects of the first from being
    // found.
    preferences.workspacePaths = {workspaceRoot.string(), (root() / "missing").string()};

    auto off = engine.refresh(preferences, false, false);
    // The workspace paths are already set here, so it is the developer switch alone that keeps the
    // project out.
    for (const auto& tool : off.tools) EXPECT_FALSE(tool.canBuildLocally());

    preferences.developerModeEnabled = true;
    auto on = engine.refresh(preferences, false, false);
    auto sketch = ToolsEngine::findTool("sketch", on.tools);
    ASSERT_TRUE(sketch);
    EXPECT_TRUE(sketch->canBuildLocally());
    // No catalog lists this project, so it forms an entry of its own and takes its bundle id from
    // the source folder.
    EXPECT_FALSE(sketch->manifest);
    EXPECT_EQ(sketch->bundleId, "com.example.sketch");
}

// ---- install, update, update all ----

class ToolsEngineInstall : public EngineFixture {
protected:
    // Lists paint (2.0.0) and notes (1.5.0) from a catalog file; paint 1.0.0 is installed.
    void SetUp() override {
        paintRelease = makeZipRelease("Paint.app", "com.example.paint", "2.0.0");
        notesRelease = makeZipRelease("Notes.app", "com.example.notes", "1.5.0");
        // The three tools cover the cases the tests need: paint has an update, notes can be
        // installed afresh, and draft has no release to download.
        source = writeCatalog("fixture", {makeTool("paint", "com.example.paint", "画板", paintRelease),
                                          makeTool("notes", "com.example.notes", "笔记", notesRelease),
                                          makeTool("draft", "com.example.draft", "草稿", std::nullopt)});
        writeAppBundle(systemApps(), "Paint.app", "com.example.paint", "1.0.0");
    }
    // Call this again after an action. A list taken earlier still shows the old versions and lacks
    // the backups made since.
    std::vector<ManagedTool> refreshed(const ToolsEngine& engine) {
        return engine.refresh(remotePreferences({source}), true, false).tools;
    }

    ReleaseChannelInfo paintRelease;
    ReleaseChannelInfo notesRelease;
    // Read at each call of refreshed, so a test may replace it with another catalog before
    // refreshing.
    CatalogSourceConfig source;
};

TEST_F(ToolsEngineInstall, InstallReportsProgressAndWritesOneAuditEntry) {
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    ProgressLog progress;
    // The key is given in upper case; the receipt and the progress reports must carry the id of
    // the tool it resolves to.
    auto receipt = engine.execute(ToolAction::install("NOTES"), tools, AppPreferences{}, progress.handler());
    EXPECT_TRUE(receipt.succeeded) << receipt.message;
    EXPECT_EQ(receipt.actionName, "install");
    EXPECT_EQ(receipt.targetId, "notes");
    EXPECT_EQ(receipt.message, "已安装 笔记 v1.5.0");
    // Exact equality is possible because the engine takes its time from the fixture's clock.
    EXPECT_EQ(receipt.timestamp, clock->timestamp());
    EXPECT_TRUE(fs::exists(systemApps() / "Notes.app" / "Contents" / "Info.plist"));
    auto log = auditLog();
    ASSERT_EQ(log.size(), 1u);
    expectReceiptMatchesNewestAudit(receipt, log);

    auto reports = progress.reports();
    ASSERT_FALSE(reports.empty());
    // The installer's reports are passed on under the tool's id, and a successful run contains no
    // failed phase and no preparing one. The last report must be the completed one, so that a
    // front end knows when to stop showing progress.
    for (const auto& report : reports) {
        EXPECT_EQ(report.toolId, "notes");
        EXPECT_NE(report.phase, TaskPhase::preparing);
        EXPECT_NE(report.phase, TaskPhase::failed);
    }
    EXPECT_EQ(reports.back().phase, TaskPhase::completed);
}

TEST_F(ToolsEngineInstall, UpdateIsAnInstallOfTheSelectedChannel) {
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    // Beta is asked for, but only stable exists: stable is installed.
    auto receipt = engine.execute(ToolAction::update("画板"), tools, AppPreferences{}, nullptr);
    EXPECT_TRUE(receipt.succeeded) << receipt.message;
    // An update runs as an install, so the receipt and the single audit entry both say "install".
    EXPECT_EQ(receipt.actionName, "install");
    EXPECT_EQ(receipt.targetId, "paint");
    EXPECT_EQ(receipt.message, "已安装 画板 v2.0.0");
    EXPECT_EQ(auditLog().size(), 1u);

    // The fresh list already shows paint at 2.0.0, so this also checks that reinstalling the
    // present version succeeds.
    auto again = engine.execute(ToolAction::install("com.example.paint", ReleaseChannel::beta), refreshed(engine),
                                AppPreferences{}, nullptr);
    EXPECT_TRUE(again.succeeded) << again.message;
    EXPECT_EQ(again.message, "已安装 画板 v2.0.0");
}

TEST_F(ToolsEngineInstall, FailuresBecomeReceiptsAndAuditEntries) {
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    struct Case {
        ToolAction action;
        std::string target;
        std::string message;
    };
    // A key that finds no tool is echoed exactly, spaces included, in both target and message.
    // Uninstall answers an unknown tool and a listed but absent one with the same message, and
    // keeps the caller's spelling "Notes" instead of the id.
    const std::vector<Case> cases{
        {ToolAction::install(" paint "), " paint ", "未找到工具： paint "},
        {ToolAction::update("nobody"), "nobody", "未找到工具：nobody"},
        {ToolAction::install("draft"), "draft", "该工具暂无可下载的远程版本，可尝试开发者模式本地构建"},
        {ToolAction::rollback("nobody"), "nobody", "未找到工具：nobody"},
        {ToolAction::rollback("notes"), "notes", "该工具暂无可回滚的历史版本"},
        {ToolAction::uninstall("nobody", false), "nobody", "该工具尚未安装"},
        {ToolAction::uninstall("Notes", true), "Notes", "该工具尚未安装"},
        {ToolAction::devBuildAndInstall("paint"), "paint", "未找到对应的本地源码项目：paint"},
    };
    for (const auto& c : cases) {
        // One list serves all cases, because none of these actions gets far enough to change what
        // is installed.
        auto receipt = engine.execute(c.action, tools, AppPreferences{}, nullptr);
        EXPECT_FALSE(receipt.succeeded) << c.message;
        EXPECT_EQ(receipt.targetId, c.target);
        EXPECT_EQ(receipt.message, c.message);
        expectReceiptMatchesNewestAudit(receipt, auditLog());
    }
    // Each failure writes exactly one entry, just as a success does.
    EXPECT_EQ(auditLog().size(), cases.size());
}

TEST_F(ToolsEngineInstall, UpdateAllInstallsEachCandidateAndSummarises) {
    // Makes notes the second outdated tool beside paint. The draft tool has no release and is not
    // installed, so it is no candidate.
    writeAppBundle(systemApps(), "Notes.app", "com.example.notes", "1.0.0");
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    auto receipt = engine.execute(ToolAction::updateAll(), tools, AppPreferences{}, nullptr);
    EXPECT_TRUE(receipt.succeeded) << receipt.message;
    EXPECT_EQ(receipt.targetId, "all");
    EXPECT_EQ(receipt.message, "已全部更新 2 款工具");
    auto log = auditLog();
    // Two installs and one summary. The summary comes first in the log because it is written after
    // the installs it counts.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].action, "updateAll");
    EXPECT_EQ(log[1].action, "install");
    EXPECT_EQ(log[2].action, "install");

    // Needs a fresh list: the old one still shows both tools as outdated and would install them
    // again.
    auto nothing = engine.execute(ToolAction::updateAll(), refreshed(engine), AppPreferences{}, nullptr);
    EXPECT_TRUE(nothing.succeeded);
    EXPECT_EQ(nothing.message, "所有已安装工具均已是最新版本");
    // Finding nothing to update still counts as an action and adds one entry: 3 + 1 = 4.
    EXPECT_EQ(auditLog().size(), 4u);
}

TEST_F(ToolsEngineInstall, UpdateAllCountsFailuresWithoutStopping) {
    // The wrong digest makes this download fail, with one working update listed before it and one
    // after it.
    auto broken = makeZipRelease("Clock.app", "com.example.clock", "2.0.0", /*goodDigest=*/false);
    auto later = makeZipRelease("Timer.app", "com.example.timer", "2.0.0");
    source = writeCatalog("fixture", {makeTool("paint", "com.example.paint", "画板", paintRelease),
                                      makeTool("clock", "com.example.clock", "时钟", broken),
                                      makeTool("timer", "com.example.timer", "计时器", later)});
    writeAppBundle(systemApps(), "Clock.app", "com.example.clock", "1.0.0");
    writeAppBundle(systemApps(), "Timer.app", "com.example.timer", "1.0.0");
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    auto receipt = engine.execute(ToolAction::updateAll(), tools, AppPreferences{}, nullptr);
    EXPECT_FALSE(receipt.succeeded);
    // Paint and timer succeed, clock fails. One failure is enough to make the whole receipt fail,
    // and the failed tool is given by its display name.
    EXPECT_EQ(receipt.message, "已更新 2 款，失败：时钟");
    auto log = auditLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].action, "updateAll");
    EXPECT_FALSE(log[0].succeeded);
    int failedInstalls = 0;
    // Starts at 1 to skip the summary. The installs may stand in any order, so the failed one is
    // found by its flag and then checked by id.
    for (std::size_t i = 1; i < log.size(); ++i) {
        EXPECT_EQ(log[i].action, "install");
        if (!log[i].succeeded) {
            ++failedInstalls;
            EXPECT_EQ(log[i].targetId, "clock");
        }
    }
    EXPECT_EQ(failedInstalls, 1);
    EXPECT_TRUE(fs::exists(systemApps() / "Timer.app"));
}

TEST_F(ToolsEngineInstall, UpdateAllInstallsTheCandidateNotAnEarlierToolMatchingItsId) {
    writeAppBundle(systemApps(), "Notes.app", "com.example.notes", "1.0.0");
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    // An earlier, up-to-date tool whose English name is the candidate's id.
    ManagedTool decoy;
    decoy.id = "decoy";
    decoy.bundleId = "com.example.decoy";
    decoy.manifest = makeTool("decoy", "com.example.decoy", "诱饵", std::nullopt);
    decoy.manifest->name.en = "notes";
    // Placed first, so a lookup by the key "notes" would return the decoy through its English
    // name. The update must therefore work on the candidate it has already chosen and not search
    // for it again by id.
    tools.insert(tools.begin(), decoy);
    auto receipt = engine.execute(ToolAction::updateAll(), tools, AppPreferences{}, nullptr);
    EXPECT_TRUE(receipt.succeeded) << receipt.message;
    std::set<std::string> targets;
    for (const auto& entry : auditLog()) {
        // Leaves out the summary entry, whose target is "all".
        if (entry.action == "install") targets.insert(entry.targetId);
    }
    EXPECT_EQ(targets, (std::set<std::string>{"paint", "notes"}));
}

TEST_F(ToolsEngineInstall, TheAuditLogStaysCappedNewestFirst) {
    AuditLog full;
    // Fills the log to its cap of 200. OLD0 stands first although its timestamp is the earliest,
    // which shows below that position and not time decides what is dropped.
    for (int i = 0; i < 200; ++i) {
        full.push_back(
            {"OLD" + std::to_string(i), Timestamp(std::chrono::seconds(1000 + i)), "install", "x", "旧", true});
    }
    ASSERT_TRUE(store.writeJSONAtomically(full, store.auditLogURL()));
    ToolsEngine engine = makeEngine();
    // Clearing backups needs no tool list, which makes it the simplest action that writes an
    // entry.
    auto receipt = engine.execute(ToolAction::clearBackups(), {}, AppPreferences{}, nullptr);
    auto log = auditLog();
    // 201 entries are cut to 200: the new one takes index 0, OLD0 moves to 1, OLD198 ends at 199
    // and OLD199 falls off.
    ASSERT_EQ(log.size(), 200u);
    expectReceiptMatchesNewestAudit(receipt, log);
    EXPECT_EQ(log[1].id, "OLD0");
    EXPECT_EQ(log[199].id, "OLD198");
}

TEST_F(ToolsEngineInstall, ConcurrentActionsLoseNoAuditEntryAndDoNotCollideOnOneTool) {
    ToolsEngine engine = makeEngine();
    auto tools = refreshed(engine);
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    // One byte a thread: the bits of a vector<bool> share words.
    std::vector<char> succeeded(kThreads, false);
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Half reinstall the same tool, half clear backups of other ids.
            ToolAction action = i % 2 == 0 ? ToolAction::install("notes")
                                           : ToolAction::clearBackups("com.example.other" + std::to_string(i));
            succeeded[i] = engine.execute(action, tools, AppPreferences{}, nullptr).succeeded;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(succeeded[i]) << i;
    EXPECT_EQ(auditLog().size(), static_cast<std::size_t>(kThreads));
    EXPECT_TRUE(fs::exists(systemApps() / "Notes.app" / "Contents" / "Info.plist"));
    // Every reinstall after the first replaced a whole bundle and kept it.
    EXPECT_EQ(store.loadBackupIndex().snapshots.size(), 3u);
}

// ---- rollback, uninstall, developer build, clear backups ----

TEST_F(ToolsEngineInstall, RollbackRestoresTheChosenOrNewestSnapshot) {
    ToolsEngine engine = makeEngine();
    // The update replaces the 1.0.0 from the fixture and keeps it as a snapshot, which is what the
    // rollback needs.
    ASSERT_TRUE(engine.execute(ToolAction::update("paint"), refreshed(engine), AppPreferences{}, nullptr).succeeded);
    auto tools = refreshed(engine);
    auto paint = ToolsEngine::findTool("paint", tools);
    ASSERT_TRUE(paint);
    ASSERT_EQ(paint->backups.size(), 1u);
    EXPECT_EQ(paint->backups[0].version, "1.0.0");

    ProgressLog progress;
    // An unknown snapshot id does not fail: the newest snapshot is taken instead, here the only
    // one, 1.0.0.
    auto receipt =
        engine.execute(ToolAction::rollback("paint", "no-such-snapshot"), tools, AppPreferences{}, progress.handler());
    EXPECT_TRUE(receipt.succeeded) << receipt.message;
    EXPECT_EQ(receipt.actionName, "rollback");
    EXPECT_EQ(receipt.message, "已将 画板 回滚至 v1.0.0");
    expectReceiptMatchesNewestAudit(receipt, auditLog());
    ASSERT_FALSE(progress.reports().empty());
    // Rollback reports carry the bundle id, where install reports carry the tool id. Code that
    // matches reports to tools has to expect both.
    EXPECT_EQ(progress.reports().front().toolId, "com.example.paint");

    // Now 2.0.0 is a snapshot too; naming it restores exactly that one.
    tools = refreshed(engine);
    paint = ToolsEngine::findTool("paint", tools);
    // The snapshot is picked by version because its id is made at run time. The iterator points
    // into paint's backups, so paint must not be reassigned before newer has been used.
    auto newer = std::find_if(paint->backups.begin(), paint->backups.end(),
                              [](const RollbackSnapshot& s) { return s.version == "2.0.0"; });
    ASSERT_NE(newer, paint->backups.end());
    auto named = engine.execute(ToolAction::rollback("paint", newer->id), tools, AppPreferences{}, nullptr);
    EXPECT_EQ(named.message, "已将 画板 回滚至 v2.0.0");
}

TEST_F(ToolsEngineInstall, AnUpdateWhoseBackupCannotBeIndexedSucceedsAndSaysSo) {
    ToolsEngine engine = makeEngine();
    // A folder where the index goes: the swap of its new version fails.
    fs::create_directories(store.backupIndexURL() / "inside");
    auto receipt = engine.execute(ToolAction::update("paint"), refreshed(engine), AppPreferences{}, nullptr);
    EXPECT_TRUE(receipt.succeeded);
    EXPECT_EQ(receipt.message, "已更新至 v2.0.0，但回滚备份未能记入索引：替换“" + store.backupIndexURL().string() +
                                   "”失败：目标是一个文件夹");
    expectReceiptMatchesNewestAudit(receipt, auditLog());

    // Once the index can be written, the next run records the kept version.
    fs::remove_all(store.backupIndexURL());
    const auto tools = refreshed(engine);
    auto paint = ToolsEngine::findTool("paint", tools);
    ASSERT_TRUE(paint && paint->installed);
    EXPECT_EQ(paint->installed->version, "2.0.0");
    ASSERT_EQ(paint->backups.size(), 1u);
    EXPECT_EQ(paint->backups[0].version, "1.0.0");
    EXPECT_TRUE(fs::exists(fs::path(paint->backups[0].backupPath) / "Contents" / "Info.plist"));
}

TEST_F(ToolsEngineInstall, AnInstallerFailureIsReportedWithItsDescription) {
    ToolsEngine engine = makeEngine();
    ASSERT_TRUE(engine.execute(ToolAction::update("paint"), refreshed(engine), AppPreferences{}, nullptr).succeeded);
    auto tools = refreshed(engine);
    // The kept bundle is gone from disk while the index still lists it.
    fs::remove_all(store.backupsRootURL());
    auto receipt = engine.execute(ToolAction::rollback("paint"), tools, AppPreferences{}, nullptr);
    EXPECT_FALSE(receipt.succeeded);
    EXPECT_EQ(receipt.targetId, "paint");
    // The message is the installer's own description, passed on unchanged. The error names the
    // version that was looked for, 1.0.0.
    EXPECT_EQ(receipt.message, InstallerError::backupNotFound("1.0.0").description());
    expectReceiptMatchesNewestAudit(receipt, auditLog());
    EXPECT_TRUE(fs::exists(systemApps() / "Paint.app" / "Contents" / "Info.plist"));  // the installed app stays
}

// "Cache" a link to a folder elsewhere: the actions that take a tool's lock
// fail with a clear reason and write nothing there.
TEST_F(ToolsEngineInstall, ALinkAtCacheRefusesTheToolLockAndWritesNothingThere) {
    const fs::path elsewhere = root() / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(store.ensureDirectories());
    fs::remove(store.cacheRootURL());
    fs::create_directory_symlink(elsewhere, store.cacheRootURL());
    ToolsEngine engine = makeEngine();
    const auto tools = refreshed(engine);
    const std::string refused = "“" + store.cacheRootURL().string() + "”是指向别处的链接，不是文件夹，已拒绝在其中加锁";
    for (const ToolAction& action : {ToolAction::install("notes"), ToolAction::uninstall("paint", false),
                                     ToolAction::clearBackups("com.example.paint")}) {
        auto receipt = engine.execute(action, tools, AppPreferences{}, nullptr);
        EXPECT_FALSE(receipt.succeeded);
        EXPECT_EQ(receipt.message, refused);
    }
    EXPECT_FALSE(fs::exists(systemApps() / "Notes.app"));
    EXPECT_TRUE(fs::exists(systemApps() / "Paint.app"));
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(ToolsEngineInstall, UninstallMovesTheAppAwayAndPurgesOnRequest) {
    ToolsEngine engine = makeEngine();
    // Leaves one snapshot behind, so that there is something for the purge to keep or remove.
    ASSERT_TRUE(engine.execute(ToolAction::update("paint"), refreshed(engine), AppPreferences{}, nullptr).succeeded);
    ASSERT_EQ(store.loadBackupIndex().snapshots.size(), 1u);

    // With false only the app goes. Its snapshot stays in the index.
    auto kept = engine.execute(ToolAction::uninstall("paint", false), refreshed(engine), AppPreferences{}, nullptr);
    EXPECT_TRUE(kept.succeeded) << kept.message;
    EXPECT_EQ(kept.message, "已将 画板 移至废纸篓");
    EXPECT_FALSE(fs::exists(systemApps() / "Paint.app"));
    EXPECT_EQ(store.loadBackupIndex().snapshots.size(), 1u);

    // Uninstall works only on an installed tool, so the app is put back before the second round.
    writeAppBundle(systemApps(), "Paint.app", "com.example.paint", "1.0.0");
    auto purged = engine.execute(ToolAction::uninstall("paint", true), refreshed(engine), AppPreferences{}, nullptr);
    EXPECT_TRUE(purged.succeeded) << purged.message;
    // With true the snapshot from the first update goes as well, although it was made long before
    // this uninstall.
    EXPECT_TRUE(store.loadBackupIndex().snapshots.empty());
}

TEST_F(ToolsEngineInstall, ClearBackupsNamesItsTarget) {
    ToolsEngine engine = makeEngine();
    ASSERT_TRUE(engine.execute(ToolAction::update("paint"), refreshed(engine), AppPreferences{}, nullptr).succeeded);
    // The target is a bundle id, not a tool id, and it is used as given, since the tool list is
    // empty.
    auto one = engine.execute(ToolAction::clearBackups("com.example.notes"), {}, AppPreferences{}, nullptr);
    EXPECT_EQ(one.targetId, "com.example.notes");
    EXPECT_EQ(one.message, "已清理历史回滚备份");
    // Notes has no snapshots, so this one is paint's: clearing one bundle id leaves the others
    // alone.
    EXPECT_EQ(store.loadBackupIndex().snapshots.size(), 1u);
    // Without a bundle id every snapshot goes, and the receipt names the target "all".
    auto all = engine.execute(ToolAction::clearBackups(), {}, AppPreferences{}, nullptr);
    EXPECT_TRUE(all.succeeded);
    EXPECT_EQ(all.targetId, "all");
    EXPECT_TRUE(store.loadBackupIndex().snapshots.empty());
    expectReceiptMatchesNewestAudit(all, auditLog());
}

using ToolsEngineBuild = EngineFixture;

TEST_F(ToolsEngineBuild, BuildStreamsTheNewestLinesAndInstallsTheApp) {
    const fs::path workspaceRoot = root() / "workspace";
    // The first bundle id is the one the project declares, the second the one the built app
    // carries. The script prints 500 lines, well over the 120 that a report keeps.
    writeProject(workspaceRoot, "Sketch", "com.example.sketch", "com.example.sketch", 500);
    ToolsEngine engine = makeEngine();
    AppPreferences preferences;
    // Without developer mode the refresh would not list the project, and the build below would
    // find no source.
    preferences.developerModeEnabled = true;
    preferences.workspacePaths = {workspaceRoot.string()};
    auto tools = engine.refresh(preferences, false, false).tools;

    ProgressLog progress;
    auto receipt = engine.execute(ToolAction::devBuildAndInstall("SKETCH"), tools, preferences, progress.handler());
    ASSERT_TRUE(receipt.succeeded) << receipt.message;
    EXPECT_EQ(receipt.actionName, "devBuild");
    auto sketch = ToolsEngine::findTool("sketch", tools);
    EXPECT_EQ(receipt.targetId, sketch->id);
    EXPECT_EQ(receipt.message, "本地构建并安装成功：" + sketch->displayNameZh() + " v3.0.0");
    EXPECT_TRUE(fs::exists(systemApps() / "Sketch.app"));

    auto reports = progress.reports();
    // One opening report plus one for each of the 500 lines, followed by those of the
    // installation.
    ASSERT_GT(reports.size(), 500u);
    EXPECT_EQ(reports[0].fraction, 0.15);
    EXPECT_EQ(reports[0].message, "正在编译 Sketch（arm64 release）…");
    // The command is the first log line. It is pushed out again once 120 lines of output have
    // followed.
    EXPECT_EQ(reports[0].logLines, std::vector<std::string>{"$ bash " + sketch->localProject->buildScriptPath});
    // Index 0 is the opening report, so index n belongs to output line n.
    const ToolTaskProgress& lastLine = reports[500];
    EXPECT_EQ(lastLine.phase, TaskPhase::building);
    EXPECT_EQ(lastLine.fraction, 0.55);
    EXPECT_EQ(lastLine.message, "line 500");
    ASSERT_EQ(lastLine.logLines.size(), 120u);
    // The newest 120 of 500 lines begin at 500 - 120 + 1 = 381.
    EXPECT_EQ(lastLine.logLines.front(), "line 381");
    EXPECT_EQ(lastLine.logLines.back(), "line 500");
    // The installation follows the build within the same action, so its completed phase ends the
    // stream.
    EXPECT_EQ(reports.back().phase, TaskPhase::completed);
}

TEST_F(ToolsEngineBuild, ABuiltAppWithAnotherBundleIdIsRefused) {
    const fs::path workspaceRoot = root() / "workspace";
    // The project declares com.example.sketch, but the app it builds says com.example.other.
    writeProject(workspaceRoot, "Sketch", "com.example.sketch", "com.example.other");
    ToolsEngine engine = makeEngine();
    AppPreferences preferences;
    preferences.developerModeEnabled = true;
    preferences.workspacePaths = {workspaceRoot.string()};
    auto tools = engine.refresh(preferences, false, false).tools;
    auto receipt = engine.execute(ToolAction::devBuildAndInstall("Sketch"), tools, preferences, nullptr);
    EXPECT_FALSE(receipt.succeeded);
    EXPECT_EQ(receipt.message,
              InstallerError::bundleIdMismatch("com.example.sketch", "com.example.other").description());
    // The ids are compared before anything reaches the applications folder, so a refused build
    // leaves nothing behind.
    EXPECT_FALSE(fs::exists(systemApps() / "Sketch.app"));
    expectReceiptMatchesNewestAudit(receipt, auditLog());
}

TEST(LogBox, KeepsTheNewest120LinesAcrossThreads) {
    LogBox box;
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        // The box is shared by reference, while t is copied because the loop changes it as the
        // threads run.
        writers.emplace_back([&box, t] {
            for (int i = 0; i < 100; ++i) box.push(std::to_string(t));
        });
    }
    for (auto& writer : writers) writer.join();
    // Pushed after the joins, so it is certain to be the newest. By then 401 lines have gone in,
    // and push returns the 120 still kept, the new one included.
    auto lines = box.push("last");
    ASSERT_EQ(lines.size(), 120u);
    EXPECT_EQ(lines.back(), "last");
}

// ---- app control and export ----

class ToolsEngineAppControl : public EngineFixture {
protected:
    // Builds a tool with an installed record without putting an app on disk. The running flag is
    // what a scan would have recorded, and the tests set it apart from what the workspace really
    // runs.
    static ManagedTool installedTool(const std::string& id, const std::string& bundleId, bool running) {
        ManagedTool tool;
        tool.id = id;
        tool.bundleId = bundleId;
        InstalledAppRecord app;
        app.bundleId = bundleId;
        app.bundleURL = "/Applications/" + id + ".app";
        app.isRunning = running;
        tool.installed = app;
        return tool;
    }
};

TEST_F(ToolsEngineAppControl, TerminateAddressesEveryRunningCopyInAnyCase) {
    ToolsEngine engine = makeEngine();
    auto first = workspace->addRunning("COM.Example.Paint");
    auto second = workspace->addRunning("com.example.paint");
    auto other = workspace->addRunning("com.example.other");
    const ManagedTool paint = installedTool("paint", "com.example.paint", false);  // the scan's flag is not read

    // True means that at least one running copy was addressed. Both copies get the request
    // although their ids differ in case.
    EXPECT_TRUE(engine.terminateTool(paint, false));
    EXPECT_EQ(first->terminations(), 1);
    EXPECT_EQ(second->terminations(), 1);
    EXPECT_EQ(other->terminations(), 0);
    // A plain request does not end the fake apps by themselves, so both are still running when the
    // forced one arrives.
    EXPECT_TRUE(engine.terminateTool(paint, true));
    EXPECT_EQ(first->forceTerminations(), 1);
    EXPECT_EQ(second->forceTerminations(), 1);
    // Both have ended now.
    EXPECT_FALSE(engine.terminateTool(paint, false));

    ManagedTool notInstalled;
    notInstalled.id = "x";
    // Without an installed record there is no app to address, so the answer is false even when
    // forced.
    EXPECT_FALSE(engine.terminateTool(notInstalled, true));
}

TEST_F(ToolsEngineAppControl, TerminateAllCountsToolsThatWereAndStillAreRunning) {
    ToolsEngine engine = makeEngine();
    workspace->addRunning("com.a");
    workspace->addRunning("com.b");
    auto quitSince = workspace->addRunning("com.c");
    // The list below still marks com.c as running, as a scan made before it quit would.
    quitSince->end();
    auto startedSince = workspace->addRunning("com.d");
    ManagedTool notInstalled;
    notInstalled.id = "e";
    std::vector<ManagedTool> tools{installedTool("a", "com.a", true), installedTool("b", "com.b", true),
                                   installedTool("c", "com.c", true), installedTool("d", "com.d", false), notInstalled};
    // A tool counts only if the list marks it as running and the workspace still runs it: a and b.
    // c has ended since, and d started after the scan.
    EXPECT_EQ(engine.terminateAllRunning(tools), 2);
    // An app that started after the scan is left alone, not merely left out of the count.
    EXPECT_EQ(startedSince->terminations(), 0);
}

TEST_F(ToolsEngineAppControl, OpenAndRevealGoToTheWorkspace) {
    ToolsEngine engine = makeEngine();
    ManagedTool notInstalled;
    notInstalled.id = "x";
    engine.openTool(notInstalled);
    engine.relaunchTool(notInstalled);
    // Relaunching something that is not installed must not leave a delayed look in the queue.
    EXPECT_EQ(queue->pendingCount(), 0u);
    engine.openTool(installedTool("paint", "com.example.paint", false));
    engine.revealInFinder(root() / "some file");
    using Open = testing::RecordingWorkspace::Open;
    // A single entry also proves that the two calls for the missing app opened nothing.
    EXPECT_EQ(workspace->opened(), (std::vector<Open>{{"/Applications/paint.app", true}}));
    EXPECT_EQ(workspace->revealed(), std::vector<fs::path>{root() / "some file"});
}

TEST_F(ToolsEngineAppControl, RelaunchReopensOnceTheAppHasEnded) {
    using Open = testing::RecordingWorkspace::Open;
    const std::vector<Open> reopened{{"/Applications/paint.app", true}};
    ToolsEngine engine = makeEngine();
    const ManagedTool paint = installedTool("paint", "com.example.paint", true);

    // Not running: opens at the first look.
    engine.relaunchTool(paint);
    // The first look comes 600 ms after the request, so 599 must show nothing and the next
    // millisecond must open the app.
    queue->advance(599ms);
    EXPECT_TRUE(workspace->opened().empty());
    queue->advance(1ms);
    EXPECT_EQ(workspace->opened(), reopened);

    // A slow quitter is waited for, and reopened at the first look after it ends.
    auto slow = workspace->addRunning("com.example.paint");
    engine.relaunchTool(paint);
    EXPECT_EQ(slow->terminations(), 1);
    // Passes the first look at 600 ms and some later ones. The app is still running at each of
    // them, so nothing new is opened.
    queue->advance(1000ms);
    EXPECT_EQ(workspace->opened().size(), 1u);
    slow->end();
    // The looks repeat often enough for one to fall within 100 ms of the app's end.
    queue->advance(100ms);
    EXPECT_EQ(workspace->opened().size(), 2u);
    // After reopening, no further look is left in the queue that could open the app a second time.
    EXPECT_EQ(queue->pendingCount(), 0u);

    // One that never quits is brought forward when the wait runs out (4 s after the first look).
    workspace->addRunning("com.example.paint");
    engine.relaunchTool(paint);
    // The wait ends at 600 + 4000 = 4600 ms, so 4599 is one short and the count stays at 2.
    queue->advance(4599ms);
    EXPECT_EQ(workspace->opened().size(), 2u);
    queue->advance(1ms);
    EXPECT_EQ(workspace->opened().size(), 3u);
    EXPECT_EQ(queue->pendingCount(), 0u);
}

TEST_F(ToolsEngineAppControl, ExportWritesACatalogAndKeepsTheOldFileOnFailure) {
    ToolsEngine engine = makeEngine();
    auto tools = engine.refresh(AppPreferences{}, false, false).tools;
    const fs::path target = root() / "out" / "nested" / "catalog.json";
    ASSERT_TRUE(engine.exportCatalogJSON(tools, target));
    auto decoded = json::decodeDocument<ToolCatalog>(readFile(target));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->tools.size(), tools.size());

    writeFile(root() / "plain", "x");
    auto failed = engine.exportCatalogJSON(tools, root() / "plain" / "catalog.json");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(),
              "写入“" + (root() / "plain" / "catalog.json").string() + "”失败：路径中有一项不是文件夹");
    EXPECT_EQ(readFile(root() / "plain"), "x");

    // A folder at the target: the swap fails, and the error still names the
    // file asked for, never the hidden temporary one beside it.
    fs::create_directories(root() / "taken" / "catalog.json" / "inside");
    auto refused = engine.exportCatalogJSON(tools, root() / "taken" / "catalog.json");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(),
              "替换“" + (root() / "taken" / "catalog.json").string() + "”失败：目标是一个文件夹");
    EXPECT_EQ(fs::directory_iterator(root() / "taken")->path().filename(), "catalog.json");
}

}  // namespace
}  // namespace orvane
