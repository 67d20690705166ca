#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/discovery/app_scanner.hpp"
#include "core/text/unicode_text.hpp"
#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

using Step = InstallerStep;

TEST_F(InstallerTest, FreshInstallRenamesTheCopyInAndWritesNoIndex) {
    const fs::path bundle = makeAppBundle(sources, "Tool.app", "com.orvane.Tool", "1.0.0");
    ReportLog log;
    auto outcome = installer().installAppBundle(bundle, "com.orvane.Tool", "tool", "工具", "label", 3, false, false,
                                                true, true, log.handler());
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(outcome->installedURL, systemApps / "Tool.app");
    EXPECT_EQ(outcome->installedVersion, "1.0.0");
    EXPECT_FALSE(outcome->backupCreated);
    EXPECT_FALSE(outcome->relaunched);
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0.0");
    EXPECT_EQ(payloadOf(bundle), "payload 1.0.0") << "the source is copied, never moved";
    EXPECT_FALSE(fs::exists(store.backupIndexURL()));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"正在原子替换 Tool.app…", "已安装 v1.0.0"}));
    EXPECT_EQ(log.fractions(), (std::vector<double>{0.94, 1.0}));
    for (const auto& r : log.reports()) {
        EXPECT_EQ(r.toolId, "tool");
        EXPECT_EQ(r.toolName, "工具");
    }
    expectNoLeftovers();
}

TEST_F(InstallerTest, ReplacementKeepsTheOldBundleAsASnapshot) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0.0");
    const fs::path bundle = makeAppBundle(sources / "new", "Tool.app", "com.orvane.Tool", "2.0.0");
    ReportLog log;
    const Timestamp before = currentTimestamp();
    auto outcome = inst.installAppBundle(bundle, "COM.ORVANE.TOOL", "tool", "工具", "升级至 v2.0.0 前备份", 3, false,
                                         true, true, true, log.handler());
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 2.0.0");
    ASSERT_TRUE(outcome->backupCreated);
    const RollbackSnapshot& s = *outcome->backupCreated;
    EXPECT_EQ(s.bundleId, "com.orvane.Tool") << "the bundle's own letter case";
    EXPECT_EQ(s.appBundleName, "Tool.app");
    EXPECT_EQ(s.version, "1.0.0");
    EXPECT_EQ(s.build, "1");
    EXPECT_EQ(s.sourceLabel, "升级至 v2.0.0 前备份");
    EXPECT_GE(s.createdAt, before);
    EXPECT_EQ(s.sizeBytes, AppScanner::directorySize(s.backupPath));
    EXPECT_GT(s.sizeBytes, 0);
    EXPECT_EQ(payloadOf(s.backupPath), "payload 1.0.0");
    // Backups/<bundle id>/<version>-<stamp>/<name>
    const fs::path backup(s.backupPath);
    EXPECT_EQ(backup.filename(), "Tool.app");
    EXPECT_EQ(backup.parent_path().parent_path(), store.backupsRootURL() / "com.orvane.Tool");
    EXPECT_TRUE(std::regex_match(backup.parent_path().filename().string(),
                                 std::regex(R"(1\.0\.0-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ)")))
        << backup;
    ASSERT_EQ(index().snapshots.size(), 1u);
    EXPECT_EQ(index().snapshots[0], s);

    EXPECT_EQ(log.fractions(), (std::vector<double>{0.82, 0.88, 0.94, 1.0}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"正在验证应用签名完整性…", "正在备份当前版本以便随时回滚…",
                                                        "正在原子替换 Tool.app…", "已安装 v2.0.0"}));
    EXPECT_EQ(log.reports()[0].phase, TaskPhase::verifying);
    EXPECT_EQ(log.reports()[1].phase, TaskPhase::backingUp);
    EXPECT_EQ(log.reports()[2].phase, TaskPhase::installing);
    EXPECT_EQ(log.reports()[3].phase, TaskPhase::completed);
    EXPECT_EQ(codeSigning->verifyCalls(), 1u);
    expectNoLeftovers();
}

TEST_F(InstallerTest, IncomingBundleChecks) {
    struct Case {
        const char* what;
        std::string name;
        std::string bundleId;  // in the bundle; empty: none
        std::optional<std::string> expected;
        std::optional<InstallerError::Kind> error;
    };
    const Case cases[] = {
        {"same id", "Tool.app", "com.orvane.Tool", "com.orvane.Tool", std::nullopt},
        {"other letter case", "Tool.app", "com.orvane.Tool", "com.ORVANE.tool", std::nullopt},
        {"empty expectation", "Tool.app", "com.other.Thing", "", std::nullopt},
        {"no expectation", "Tool.app", "com.other.Thing", std::nullopt, std::nullopt},
        {"other id", "Tool.app", "com.other.Thing", "com.orvane.Tool", InstallerError::Kind::bundleIdMismatch},
        {"no identifier", "Tool.app", "", std::nullopt, InstallerError::Kind::appBundleNotFound},
        {"not an .app folder", "Tool.bundle", "com.orvane.Tool", std::nullopt, InstallerError::Kind::appBundleNotFound},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = sources / std::to_string(n++);
        const fs::path bundle = makeAppBundle(folder, c.name, c.bundleId, "1.0");
        auto outcome =
            installer().installAppBundle(bundle, c.expected, "t", "t", "l", 3, false, false, false, false, nullptr);
        if (!c.error) {
            ASSERT_TRUE(outcome) << outcome.error().description();
            fs::remove_all(outcome->installedURL);
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, *c.error);
        EXPECT_TRUE(fs::is_empty(systemApps)) << "nothing changed";
    }
    auto mismatch =
        installer().installAppBundle(makeAppBundle(sources / "m", "Tool.app", "com.other.Thing", "1"),
                                     "com.Orvane.Tool", "t", "t", "l", 3, false, false, false, false, nullptr);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().description(), "Bundle ID 不匹配（期望 com.Orvane.Tool，实际 com.other.Thing）");
}

TEST_F(InstallerTest, FailedSignatureVerificationChangesNothing) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0.0");
    // The line breaks and spaces around the text test the trimming: the message below holds the
    // inner text alone.
    codeSigning->verifyFailure = "\n  Tool.app: a sealed resource is missing or invalid \n";
    auto outcome = inst.installAppBundle(makeAppBundle(sources / "n", "Tool.app", "com.orvane.Tool", "2.0.0"),
                                         "com.orvane.Tool", "t", "t", "l", 3, false, true, true, true, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().description(), "代码签名校验未通过：Tool.app: a sealed resource is missing or invalid");
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0.0");
    // Verification comes before the backup step, so 1.0.0 was neither moved away nor recorded.
    EXPECT_TRUE(index().snapshots.empty());
    expectNoLeftovers();
}

TEST_F(InstallerTest, InstallFolderFollowsPreferenceAndWritability) {
    struct Case {
        const char* what;
        bool preferUser;
        bool systemWritable;
        bool userWritable;
        std::optional<fs::path> expectedFolder;  // nullopt: targetNotWritable
    };
    const Case cases[] = {
        {"shared folder writable", false, true, true, systemApps},
        {"user folder preferred", true, true, true, userApps},
        {"shared folder not writable", false, false, true, userApps},
        {"neither writable", false, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(userApps);
        fs::remove_all(systemApps / "Tool.app");
        InstallerPlatform p = basePlatform();
        p.isWritableFolder = [&](const fs::path& folder) {
            return folder == systemApps ? c.systemWritable : c.userWritable;
        };
        auto outcome =
            installer(p).installAppBundle(makeAppBundle(sources / c.what, "Tool.app", "com.orvane.Tool", "1"),
                                          std::nullopt, "t", "t", "l", 3, c.preferUser, false, false, false, nullptr);
        EXPECT_TRUE(fs::is_directory(userApps) || !c.preferUser) << "the user folder is created when needed";
        if (!c.expectedFolder) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().description(), "没有写入目标目录的权限：" + userApps.string());
            EXPECT_TRUE(fs::is_empty(userApps));
            continue;
        }
        ASSERT_TRUE(outcome) << outcome.error().description();
        EXPECT_EQ(outcome->installedURL, *c.expectedFolder / "Tool.app");
    }
}

TEST_F(InstallerTest, PruningKeepsTheNewestPerBundleIdentifier) {
    AtomicInstaller inst = installer();
    installVersion(inst, "0.9", "com.other.App", 5, "Other.app");
    installVersion(inst, "1.0", "com.other.App", 5, "Other.app");  // one snapshot of another tool
    installVersion(inst, "1.0");
    auto s1 = installVersion(inst, "1.1").backupCreated;  // snapshot of 1.0
    auto s2 = installVersion(inst, "1.2").backupCreated;  // of 1.1
    auto s3 = installVersion(inst, "1.3").backupCreated;  // of 1.2
    ASSERT_TRUE(s1 && s2 && s3);
    // The same tool recorded in another letter case counts as the same tool.
    installVersion(inst, "1.4", "COM.orvane.tool", 3);  // of 1.3: four now, limit 3
    BackupIndex after = index();
    std::vector<std::string> versions;
    for (const auto& s : after.snapshots) versions.push_back(s.bundleId + " " + s.version);
    // The tool had snapshots of 1.2, 1.1 and 1.0; the one of 1.3 makes four, so 1.0 goes. The
    // other app's snapshot does not count towards the limit although it is older. The 1.3 entry
    // bears the letter case of the install that replaced it, so grouping by exact spelling would
    // have split the tool in two.
    EXPECT_EQ(versions, (std::vector<std::string>{"COM.orvane.tool 1.3", "com.orvane.Tool 1.2", "com.orvane.Tool 1.1",
                                                  "com.other.App 0.9"}));
    EXPECT_FALSE(fs::exists(fs::path(s1->backupPath).parent_path())) << "the pruned snapshot's folder is removed";
    EXPECT_TRUE(fs::exists(s2->backupPath));
    EXPECT_TRUE(fs::is_directory(store.backupsRootURL() / "com.orvane.Tool")) << "owner folders stay";

    // A limit below 1 keeps the new snapshot only, and a folder already gone
    // by hand is no error.
    fs::remove_all(fs::path(s2->backupPath).parent_path());
    installVersion(inst, "1.5", "com.orvane.Tool", 0);
    versions.clear();
    for (const auto& s : index().snapshots) versions.push_back(s.bundleId + " " + s.version);
    // A limit of 0 acts as 1: the snapshot of 1.4, just made, stays so that this replacement can
    // be undone. The entries for 1.3, 1.2 and 1.1 go, the last of them without a folder to delete.
    EXPECT_EQ(versions, (std::vector<std::string>{"com.orvane.Tool 1.4", "com.other.App 0.9"}));
}

TEST_F(InstallerTest, IndexDrivenDeletionStaysInsideBackups) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    installVersion(inst, "1.1");
    // Entries that name folders elsewhere, or too shallow or deep below "Backups".
    const fs::path victim = dir / "victim";
    makeAppBundle(victim, "Tool.app", "com.orvane.Tool", "0");
    fs::create_directories(store.backupsRootURL() / "com.orvane.Tool" / "keep" / "deep");
    makeAppBundle(store.backupsRootURL() / "com.orvane.Tool" / "keep" / "deep", "Tool.app", "com.orvane.Tool", "0");
    BackupIndex planted = index();
    for (const fs::path& path :
         {victim / "Tool.app", store.backupsRootURL() / "com.orvane.Tool" / "keep" / "deep" / "Tool.app",
          store.backupsRootURL() / "com.orvane.Tool" / ".." / ".." / "victim" / "Tool.app"}) {
        RollbackSnapshot s = planted.snapshots[0];
        s.id = "planted-" + std::to_string(planted.snapshots.size());
        s.backupPath = path.string();
        planted.snapshots.push_back(s);
    }
    ASSERT_TRUE(store.saveBackupIndex(planted));
    installVersion(inst, "1.2", "com.orvane.Tool", 1);  // prunes every older entry of the tool
    EXPECT_EQ(index().snapshots.size(), 1u);
    EXPECT_EQ(payloadOf(victim / "Tool.app"), "payload 0");
    EXPECT_TRUE(fs::exists(store.backupsRootURL() / "com.orvane.Tool" / "keep" / "deep" / "Tool.app"));

    ASSERT_TRUE(store.saveBackupIndex(planted));
    ASSERT_TRUE(inst.clearBackups(std::nullopt));
    EXPECT_TRUE(index().snapshots.empty());
    EXPECT_EQ(payloadOf(victim / "Tool.app"), "payload 0");
    EXPECT_TRUE(fs::exists(store.backupsRootURL() / "com.orvane.Tool" / "keep" / "deep" / "Tool.app"));
}

TEST_F(InstallerTest, SnapshotFolderNamesAreSafeAndDistinct) {
    AtomicInstaller inst = installer();
    // Several replacements within one second, and names that are no plain path components.
    installVersion(inst, "..", "org/evil", 10);
    // Each call returns the snapshot of what it replaced: a holds version "..", while b and c both
    // hold 1/2.
    auto a = installVersion(inst, "1/2", "org/evil", 10).backupCreated;
    auto b = installVersion(inst, "1/2", "org/evil", 10).backupCreated;
    auto c = installVersion(inst, "1/2", "org/evil", 10).backupCreated;
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->version, "..") << "the record keeps the version as read";
    EXPECT_EQ(a->bundleId, "org/evil");
    // Taken literally, the slash would add a folder level and break the owner/snapshot/name layout
    // that deletion relies on, so it becomes an underscore.
    EXPECT_EQ(fs::path(a->backupPath).parent_path().parent_path(), store.backupsRootURL() / "org_evil");
    // The version ".." turns into a single underscore. In the folder name 1/2 likewise becomes
    // 1_2, while the record keeps the original.
    EXPECT_TRUE(fs::path(a->backupPath).parent_path().filename().string().starts_with("_-"));
    EXPECT_TRUE(fs::path(b->backupPath).parent_path().filename().string().starts_with("1_2-"));
    std::set<std::string> folders{fs::path(b->backupPath).parent_path(), fs::path(c->backupPath).parent_path()};
    // The two share a version and may share the second in their stamps. Equal names would put one
    // bundle on top of the other, which the two payload checks would also reveal.
    EXPECT_EQ(folders.size(), 2u);
    EXPECT_EQ(payloadOf(b->backupPath), "payload 1/2");
    EXPECT_EQ(payloadOf(c->backupPath), "payload 1/2");
}

TEST_F(InstallerTest, UnreadableBundleAtTheTargetIsKeptAsUnknown) {
    fs::create_directories(systemApps / "Tool.app" / "Contents");
    // The old bundle's version and build cannot be read from this. It is still moved to the
    // backups rather than dropped, so replacing a damaged app loses nothing.
    writeFile(systemApps / "Tool.app" / "Contents" / "Info.plist", "not a property list");
    auto outcome = installVersion(installer(), "2.0");
    ASSERT_TRUE(outcome.backupCreated);
    EXPECT_EQ(outcome.backupCreated->version, "unknown");
    EXPECT_FALSE(outcome.backupCreated->build);
    EXPECT_TRUE(fs::path(outcome.backupCreated->backupPath).parent_path().filename().string().starts_with("unknown-"));
    EXPECT_EQ(readFile(fs::path(outcome.backupCreated->backupPath) / "Contents" / "Info.plist"), "not a property list");
}

TEST_F(InstallerTest, ConcurrentReplacementsLoseNoSnapshot) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    std::vector<fs::path> bundles;
    for (int i = 0; i < 4; ++i) {
        bundles.push_back(makeAppBundle(sources / ("c" + std::to_string(i)), "Tool.app", "com.orvane.Tool",
                                        "2." + std::to_string(i)));
    }
    std::vector<std::thread> threads;
    // One byte a thread: the bits of a vector<bool> share words.
    std::vector<char> succeeded(bundles.size(), false);
    for (std::size_t i = 0; i < bundles.size(); ++i) {
        threads.emplace_back([&, i] {
            succeeded[i] = inst.installAppBundle(bundles[i], "com.orvane.Tool", "t", "t", "l", 10, false, false, false,
                                                 false, nullptr)
                               .hasValue();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(succeeded.begin(), succeeded.end(), char{true}), 4);
    // Every version that was replaced is a recorded snapshot with its bundle;
    // the one left installed is the only version without one.
    std::set<std::string> versions{"1.0", "2.0", "2.1", "2.2", "2.3"};
    versions.erase(payloadOf(systemApps / "Tool.app").substr(8));
    std::set<std::string> recorded;
    for (const auto& s : index().snapshots) {
        recorded.insert(s.version);
        EXPECT_EQ(payloadOf(s.backupPath), "payload " + s.version);
    }
    EXPECT_EQ(recorded, versions);
    expectNoLeftovers();
}

// What survives a step that fails, in both replacement orders.
struct FailureCase {
    // True lets the installer swap old and new in one operation; false makes that operation fail,
    // so that it falls back to two renames.
    Step step;
    bool exchange;
};

std::string caseName(const ::testing::TestParamInfo<FailureCase>& info) {
    static const char* const steps[] = {"StageCopy", "Exchange", "Replace", "BackupMove", "IndexWrite"};
    return std::string(steps[static_cast<int>(info.param.step)]) +
           (info.param.exchange ? "WithExchange" : "WithTwoRenames");
}

class InstallerFailureTest : public InstallerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerFailureTest, FailedStepLeavesAWholeAppAndNoDebris) {
    const auto [step, exchange] = GetParam();
    AtomicInstaller plain = installer();
    installVersion(plain, "1.0");
    installVersion(plain, "1.1");
    const BackupIndex before = index();
    InstallerPlatform p = basePlatform();
    p.failBefore = [step = step, exchange = exchange](Step s) {
        return s == step || (!exchange && s == Step::exchange);
    };
    ReportLog log;
    auto outcome =
        installer(p).installAppBundle(makeAppBundle(sources / "new", "Tool.app", "com.orvane.Tool", "2.0"),
                                      "com.orvane.Tool", "t", "t", "l", 5, false, false, true, true, log.handler());
    // The reports stop where the step fails: a failed rename comes after the
    // 0.94 report. An index that cannot be written fails nothing the user has.
    const std::map<Step, std::vector<double>> reportsBefore{{Step::stageCopy, {}},
                                                            {Step::backupMove, {0.88}},
                                                            {Step::replace, {0.88, 0.94}},
                                                            {Step::indexWrite, {0.88, 0.94, 1.0}}};
    EXPECT_EQ(log.fractions(), reportsBefore.at(step));
    if (step == Step::indexWrite) {
        ASSERT_TRUE(outcome) << outcome.error().description();
        ASSERT_TRUE(outcome->backupIndexFailure);
        EXPECT_EQ(*outcome->backupIndexFailure, "写入“" + store.backupIndexURL().string() + "”失败：读写设备时出错");
        ASSERT_TRUE(outcome->backupCreated);
        EXPECT_EQ(payloadOf(outcome->backupCreated->backupPath), "payload 1.1");
        EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 2.0");
        EXPECT_EQ(index(), before);
        // The next run records the snapshot the failed write could not.
        plain.recoverInterruptedInstalls();
        ASSERT_EQ(index().snapshots.size(), before.snapshots.size() + 1);
        EXPECT_EQ(index().snapshots[0].version, "1.1");
        EXPECT_EQ(payloadOf(index().snapshots[0].backupPath), "payload 1.1");
    } else {
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, InstallerError::Kind::fileSystem);
        EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.1");
        EXPECT_EQ(index(), before);
        // No snapshot folder beyond those the index lists.
        std::size_t folders = 0;
        for (const auto& e : fs::directory_iterator(store.backupsRootURL() / "com.orvane.Tool"))
            folders += e.is_directory();
        EXPECT_EQ(folders, before.snapshots.size());
    }
    expectNoLeftovers();
    // And the next install works.
    installVersion(plain, "3.0");
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 3.0");
}

// Four steps in each of the two orders. Step::exchange is not a case of its own, since failing it
// changes the order and not the outcome.
INSTANTIATE_TEST_SUITE_P(Steps, InstallerFailureTest,
                         ::testing::Values(FailureCase{Step::stageCopy, true}, FailureCase{Step::replace, true},
                                           FailureCase{Step::backupMove, true}, FailureCase{Step::indexWrite, true},
                                           FailureCase{Step::stageCopy, false}, FailureCase{Step::replace, false},
                                           FailureCase{Step::backupMove, false}, FailureCase{Step::indexWrite, false}),
                         caseName);

// A child process installs and is killed at a step; the next run tidies up.
class InstallerKillTest : public InstallerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(InstallerKillTest, KilledRunIsCompletedOrUndoneByTheNextOne) {
    const auto [step, exchange] = GetParam();
    AtomicInstaller plain = installer();
    installVersion(plain, "1.0");
    installVersion(plain, "1.1");
    const BackupIndex before = index();
    const fs::path incoming = makeAppBundle(sources / "new", "Tool.app", "com.orvane.Tool", "2.0");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstallerPlatform p = basePlatform();
        p.failBefore = [step = step, exchange = exchange](Step s) {
            if (s == step) ::raise(SIGKILL);
            return !exchange && s == Step::exchange;
        };
        (void)installer(p).installAppBundle(incoming, "com.orvane.Tool", "t", "t", "l", 5, false, false, true, true,
                                            nullptr);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child reached the step";

    // With the exchange the target held a whole app at every instant; without
    // it there is a moment with nothing there, which the next run repairs.
    const std::string atTarget = payloadOf(systemApps / "Tool.app");
    if (exchange) {
        EXPECT_TRUE(atTarget == "payload 1.1" || atTarget == "payload 2.0") << atTarget;
    }

    plain.recoverInterruptedInstalls();
    expectNoLeftovers();
    const BackupIndex after = index();
    const std::string installed = payloadOf(systemApps / "Tool.app");
    if (installed == "payload 2.0") {
        // Completed: the replaced 1.1 is a recorded snapshot.
        ASSERT_EQ(after.snapshots.size(), before.snapshots.size() + 1);
        EXPECT_EQ(after.snapshots[0].version, "1.1");
        EXPECT_EQ(payloadOf(after.snapshots[0].backupPath), "payload 1.1");
    } else {
        EXPECT_EQ(installed, "payload 1.1");
        EXPECT_EQ(after, before);
    }
    // Every snapshot folder on disk is one the index lists.
    std::set<std::string> listed;
    for (const auto& s : after.snapshots) listed.insert(fs::path(s.backupPath).parent_path().string());
    for (const auto& e : fs::directory_iterator(store.backupsRootURL() / "com.orvane.Tool")) {
        EXPECT_TRUE(listed.count(e.path().string())) << e.path();
    }
    installVersion(plain, "3.0");
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 3.0");
}

INSTANTIATE_TEST_SUITE_P(Steps, InstallerKillTest,
                         ::testing::Values(FailureCase{Step::stageCopy, true}, FailureCase{Step::replace, true},
                                           FailureCase{Step::backupMove, true}, FailureCase{Step::indexWrite, true},
                                           FailureCase{Step::stageCopy, false}, FailureCase{Step::replace, false},
                                           FailureCase{Step::backupMove, false}, FailureCase{Step::indexWrite, false}),
                         caseName);

// The applications folders on another file system than the data directory
// (tmpfs under /dev/shm): every move into and out of "Backups" is a copy.
TEST_F(InstallerTest, ReplacementAcrossFileSystems) {
    // mkdtemp writes the name it chose over the six X characters, so the string holds the real
    // path afterwards; hence a modifiable string.
    std::string pattern = "/dev/shm/orvane-installer-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    // The folder lies outside the fixture's own directory, so this removes it on every way out of
    // the test, including a failed ASSERT, which returns early.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{pattern};
    const fs::path apps = fs::path(pattern) / "Applications";
    fs::create_directories(apps);
    // The store stays in the fixture's data directory while apps is on tmpfs. A rename cannot
    // cross from one file system to another, so code relying on it alone would fail here.
    AtomicInstaller inst(store, apps, userApps, basePlatform());
    installVersion(inst, "1.0");
    auto second = installVersion(inst, "2.0");
    ASSERT_TRUE(second.backupCreated);
    EXPECT_EQ(payloadOf(apps / "Tool.app"), "payload 2.0");
    EXPECT_EQ(payloadOf(second.backupCreated->backupPath), "payload 1.0");
    // Takes the copy in the other direction, from the backups to the applications folder.
    auto rolledBack = inst.rollback(second.backupCreated->id, 5, false, nullptr);
    ASSERT_TRUE(rolledBack) << rolledBack.error().description();
    EXPECT_EQ(payloadOf(apps / "Tool.app"), "payload 1.0");
    // Looks for working names on both sides: .stage- and .old beside the app, .partial- in the
    // data directory. The folder is passed explicitly because apps is not the fixture's
    // systemApps.
    EXPECT_TRUE(entriesContaining(apps, ".stage-").empty());
    EXPECT_TRUE(entriesContaining(data, ".partial-").empty());
    EXPECT_TRUE(entriesContaining(apps, ".old").empty());
}

}  // namespace
}  // namespace orvane::testing
