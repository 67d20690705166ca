/*
 * Exercises what AtomicInstaller does with backups once they exist: rolling back to one, removing
 * an app with or without its backups, clearing them and totalling their size. Snapshots come from
 * installing one version over another, as installThree does. The tests then compare the app in
 * systemApps, the snapshot folders on disk and the stored index, which have to agree. Rollback
 * picks a snapshot by its exact id, while uninstall and clearBackups go by bundle identifier in
 * any letter case.
 */
#include <gtest/gtest.h>

#include "core/text/unicode_text.hpp"
#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

class BackupMaintenanceTest : public InstallerTest {
protected:
    // 1.0, then 1.1 and 1.2 over it: two snapshots (1.1 newest, then 1.0).
    void installThree(const AtomicInstaller& inst) {
        installVersion(inst, "1.0");
        installVersion(inst, "1.1");
        installVersion(inst, "1.2");
    }
    // The result refers into i. With a temporary index it must be used or copied within the same
    // expression, as the callers here do.
    const RollbackSnapshot& snapshotOf(const BackupIndex& i, const std::string& version) {
        // The index lists the newest snapshot first, so a version with several snapshots yields
        // its latest.
        for (const auto& s : i.snapshots) {
            if (s.version == version) return s;
        }
        ADD_FAILURE() << "no snapshot of " << version;
        // ADD_FAILURE marks the test as failed but does not leave the function, so an empty static
        // record gives the reference something to name.
        static RollbackSnapshot none;
        return none;
    }
};

TEST_F(BackupMaintenanceTest, RollbackRestoresACopyAndKeepsTheSnapshot) {
    AtomicInstaller inst = installer();
    installThree(inst);
    const RollbackSnapshot kept = snapshotOf(index(), "1.0");
    ReportLog log;
    auto outcome = inst.rollback(kept.id, 5, false, log.handler());
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0");
    EXPECT_EQ(outcome->installedVersion, "1.0");
    ASSERT_TRUE(outcome->backupCreated);
    EXPECT_EQ(outcome->backupCreated->version, "1.2");
    EXPECT_EQ(outcome->backupCreated->sourceLabel, "回滚至 v1.0 前自动备份");
    // The restored snapshot stays, on disk and in the index, for another rollback.
    EXPECT_EQ(payloadOf(kept.backupPath), "payload 1.0");
    // The three installs left two snapshots and the rollback added one of 1.2; a limit of 5 prunes
    // none of them.
    EXPECT_EQ(index().snapshots.size(), 3u);
    EXPECT_EQ(snapshotOf(index(), "1.0"), kept);

    // The step at 0.4 belongs to the rollback. An install with verification would report 0.82
    // before 0.88.
    EXPECT_EQ(log.fractions(), (std::vector<double>{0.4, 0.88, 0.94, 1.0})) << "no signature step";
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"正在回滚至 v1.0…", "正在备份当前版本以便随时回滚…",
                                                        "正在原子替换 Tool.app…", "已安装 v1.0"}));
    // A rollback is given no tool id or name, so its reports carry the snapshot's bundle
    // identifier and app folder name instead.
    for (const auto& r : log.reports()) {
        EXPECT_EQ(r.toolId, "com.orvane.Tool");
        EXPECT_EQ(r.toolName, "Tool.app");
    }
    EXPECT_EQ(log.reports()[0].phase, TaskPhase::rollingBack);
    EXPECT_EQ(codeSigning->verifyCalls(), 0u);

    // Again, to the version now installed: still a replacement with a snapshot.
    auto again = inst.rollback(kept.id, 5, false, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->backupCreated->version, "1.0");
    expectNoLeftovers();
}

TEST_F(BackupMaintenanceTest, RollbackThatCannotFindItsBundleChangesNothing) {
    AtomicInstaller inst = installer();
    installThree(inst);
    BackupIndex planted = index();
    // A sound record except for its path, which lies outside the backups folder. The bundle really
    // exists there, so the refusal must come from where the path points.
    RollbackSnapshot outside = snapshotOf(planted, "1.0");
    outside.id = "outside";
    outside.version = "0.1";
    const fs::path elsewhere = makeAppBundle(dir / "elsewhere", "Tool.app", "com.orvane.Tool", "0.1");
    outside.backupPath = elsewhere.string();
    planted.snapshots.push_back(outside);
    ASSERT_TRUE(store.saveBackupIndex(planted));
    const RollbackSnapshot gone = snapshotOf(planted, "1.1");
    // The index keeps its 1.1 entry, so the id is found and the missing folder is what makes the
    // rollback fail.
    fs::remove_all(gone.backupPath);
    // Kept as raw bytes, so that even a rewrite with equal content but another layout would show.
    const std::string indexBytes = readFile(store.backupIndexURL());

    struct Case {
        std::string id;
        std::string description;
    };
    // If no entry has the id, the message quotes the id; if the entry exists but its bundle cannot
    // be used, it quotes the version. The lower-cased id shows that ids, unlike bundle
    // identifiers, must match in letter case.
    const Case cases[] = {
        {"nope", "未找到对应的历史备份版本（nope）"},
        {text::lowercased(snapshotOf(planted, "1.0").id), "未找到对应的历史备份版本（" + text::lowercased(snapshotOf(planted, "1.0").id) + "）"},
        {gone.id, "未找到对应的历史备份版本（1.1）"},
        {"outside", "未找到对应的历史备份版本（0.1）"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        ReportLog log;
        auto outcome = inst.rollback(c.id, 5, false, log.handler());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind, InstallerError::Kind::backupNotFound);
        EXPECT_EQ(outcome.error().description(), c.description);
        EXPECT_TRUE(log.reports().empty());
        EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.2");
        EXPECT_EQ(readFile(store.backupIndexURL()), indexBytes);
    }
    EXPECT_EQ(payloadOf(elsewhere), "payload 0.1");
}

TEST_F(BackupMaintenanceTest, RollbackWithNothingInstalledMakesNoSnapshot) {
    AtomicInstaller inst = installer();
    installThree(inst);
    // The app is gone while its backups and the index remain, as after a deletion by hand; a
    // rollback must still be able to bring it back.
    fs::remove_all(systemApps / "Tool.app");
    const std::string indexBytes = readFile(store.backupIndexURL());
    auto outcome = inst.rollback(snapshotOf(index(), "1.1").id, 5, false, nullptr);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_FALSE(outcome->backupCreated);
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.1");
    EXPECT_EQ(readFile(store.backupIndexURL()), indexBytes) << "the index is not written";
}

TEST_F(BackupMaintenanceTest, RollbackMayPruneTheSnapshotItRestores) {
    AtomicInstaller inst = installer();
    installThree(inst);
    installVersion(inst, "1.3", "com.orvane.Tool", 3);  // snapshots 1.2, 1.1, 1.0
    const RollbackSnapshot oldest = snapshotOf(index(), "1.0");
    // Backing up 1.3 makes four snapshots, and the limit of 3 drops the oldest, which is the 1.0
    // being restored. Its bundle has to be copied out before the pruning, or the rollback would
    // lose its own source.
    auto outcome = inst.rollback(oldest.id, 3, false, nullptr);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.0");
    std::vector<std::string> versions;
    for (const auto& s : index().snapshots) versions.push_back(s.version);
    EXPECT_EQ(versions, (std::vector<std::string>{"1.3", "1.2", "1.1"}));
    EXPECT_FALSE(fs::exists(oldest.backupPath));
}

TEST_F(BackupMaintenanceTest, UninstallMovesTheAppToTheTrash) {
    AtomicInstaller inst = installer();
    installThree(inst);
    installVersion(inst, "5.0", "com.other.App", 5, "Other.app");
    installVersion(inst, "5.1", "com.other.App", 5, "Other.app");

    ASSERT_TRUE(inst.uninstall("COM.ORVANE.TOOL", systemApps / "Tool.app", false));
    EXPECT_FALSE(fs::exists(systemApps / "Tool.app"));
    EXPECT_EQ(payloadOf(dir / "Trash" / "Tool.app"), "payload 1.2");
    // Two snapshots belong to the tool and one, of 5.0, to the other app.
    EXPECT_EQ(index().snapshots.size(), 3u) << "backups untouched without purge";

    // Already gone: no Trash call, no error; with purge, only that tool's backups go.
    const RollbackSnapshot toolSnapshot = snapshotOf(index(), "1.0");
    ASSERT_TRUE(inst.uninstall("com.ORVANE.tool", systemApps / "Tool.app", true));
    EXPECT_EQ(trash->calls().size(), 1u);
    ASSERT_EQ(index().snapshots.size(), 1u);
    EXPECT_EQ(index().snapshots[0].bundleId, "com.other.App");
    EXPECT_FALSE(fs::exists(fs::path(toolSnapshot.backupPath).parent_path()));
    EXPECT_TRUE(fs::exists(index().snapshots[0].backupPath));

    // A failed move to the Trash ends the uninstall before the purge, so both the app and its one
    // backup survive although purge was requested.
    trash->failure = "无法移到废纸篓：Other.app";
    auto failed = inst.uninstall("com.other.App", systemApps / "Other.app", true);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "无法移到废纸篓：Other.app");
    EXPECT_TRUE(fs::exists(systemApps / "Other.app"));
    EXPECT_EQ(index().snapshots.size(), 1u);
}

TEST_F(BackupMaintenanceTest, ClearBackupsAndTheirTotal) {
    AtomicInstaller inst = installer();
    EXPECT_EQ(inst.totalBackupBytes(), 0);
    // Passing nullopt clears the backups of every tool; an identifier limits the clearing to one.
    ASSERT_TRUE(inst.clearBackups(std::nullopt));
    EXPECT_EQ(index(), BackupIndex::empty()) << "a missing index becomes an empty one";
    EXPECT_TRUE(fs::exists(store.backupIndexURL()));

    installThree(inst);
    installVersion(inst, "5.0", "com.other.App", 5, "Other.app");
    installVersion(inst, "5.1", "com.other.App", 5, "Other.app");
    BackupIndex all = index();
    // The extra entry shows that clearing one tool's backups carries the index's metadata over.
    all.metadata["note"] = JSONValue::string("kept");
    ASSERT_TRUE(store.saveBackupIndex(all));
    // The total adds up the sizes recorded in the index and does not measure the folders again.
    std::int64_t sum = 0;
    for (const auto& s : all.snapshots) sum += s.sizeBytes;
    EXPECT_GT(sum, 0);
    EXPECT_EQ(inst.totalBackupBytes(), sum);
    // A folder deleted by hand still counts until the index drops it.
    fs::remove_all(fs::path(all.snapshots.back().backupPath).parent_path());
    EXPECT_EQ(inst.totalBackupBytes(), sum);

    // An identifier that matches no entry is a success and leaves the index as it was.
    ASSERT_TRUE(inst.clearBackups(std::string("com.nobody")));
    EXPECT_EQ(index(), all);
    ASSERT_TRUE(inst.clearBackups(std::string("COM.other.app")));
    EXPECT_EQ(index().snapshots.size(), 2u);
    EXPECT_EQ(index().metadata, all.metadata);
    // The last entry is the tool's oldest snapshot, 1.0, whose folder was removed above; its
    // absence must not stop the clearing.
    ASSERT_TRUE(inst.clearBackups(std::nullopt));
    EXPECT_TRUE(index().snapshots.empty());
    EXPECT_EQ(inst.totalBackupBytes(), 0);
    for (const auto& s : all.snapshots) EXPECT_FALSE(fs::exists(s.backupPath)) << s.backupPath;
    EXPECT_TRUE(fs::is_directory(store.backupsRootURL() / "com.orvane.Tool")) << "owner folders stay";

    // An index that cannot be parsed gives a total of zero rather than an error.
    writeFile(store.backupIndexURL(), "{ broken");
    EXPECT_EQ(inst.totalBackupBytes(), 0);
}

}  // namespace
}  // namespace orvane::testing
