// Installs onto folders laid out as a hostile catalog, a hostile bundle or a
// killed run would leave them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "core/installer/install_journal.hpp"
#include "core/text/uuid.hpp"
#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

// An app of another bundle identifier under the folder name of an installed
// one is refused before anything changes; the same identifier in another
// letter case is the same app.
TEST_F(InstallerTest, AnotherAppsBundleIsNeverReplaced) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0", "app.acc.pintra", 5, "Pintra.app");
    installVersion(inst, "1.1", "app.acc.pintra", 5, "Pintra.app");
    const BackupIndex before = index();
    ASSERT_EQ(before.snapshots.size(), 1u);

    const fs::path evil = makeAppBundle(sources / "evil", "Pintra.app", "app.acc.evil", "9.9");
    auto outcome = inst.installAppBundle(evil, "app.acc.evil", "evil", "evil", "l", 5, false, false, true, true, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, InstallerError::Kind::targetHeldByAnotherApp);
    EXPECT_EQ(outcome.error().description(),
              "“" + (systemApps / "Pintra.app").string() + "”是另一个应用（app.acc.pintra），不能用 app.acc.evil 替换它");
    EXPECT_EQ(payloadOf(systemApps / "Pintra.app"), "payload 1.1");
    EXPECT_EQ(index(), before);
    EXPECT_FALSE(fs::exists(store.backupsRootURL() / "app.acc.evil"));
    expectNoLeftovers();
    // The kept Pintra still rolls back.
    auto rolledBack = inst.rollback(before.snapshots[0].id, 5, false, nullptr);
    ASSERT_TRUE(rolledBack) << rolledBack.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Pintra.app"), "payload 1.0");

    // Same app, identifier in other letters: replaced as usual.
    auto same = inst.installAppBundle(makeAppBundle(sources / "same", "Pintra.app", "APP.ACC.Pintra", "2.0"), std::nullopt,
                                      "p", "p", "l", 5, false, false, true, true, nullptr);
    ASSERT_TRUE(same) << same.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Pintra.app"), "payload 2.0");
}

// A bundle that is a link is one entry of its own: moved to "Backups" as a
// link, sized as one, and deleted as one; what it names is never touched.
TEST_F(InstallerTest, BundleThatIsALinkIsNeverFollowed) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directories(elsewhere / "Contents");
    writeFile(elsewhere / "big.bin", std::string(1 << 20, 'x'));
    makeAppBundle(elsewhere, "Other.app", "com.other.App", "5.0");
    fs::create_directory_symlink(elsewhere, systemApps / "Fennic.app");

    AtomicInstaller inst = installer();
    auto outcome = installVersion(inst, "2.0", "com.orvane.Fennic", 5, "Fennic.app");
    ASSERT_TRUE(outcome.backupCreated);
    const fs::path kept = outcome.backupCreated->backupPath;
    EXPECT_TRUE(fs::is_symlink(kept));
    EXPECT_EQ(fs::read_symlink(kept), elsewhere);
    EXPECT_EQ(outcome.backupCreated->version, "unknown") << "a link is not read as the bundle it names";
    EXPECT_EQ(outcome.backupCreated->sizeBytes, static_cast<std::int64_t>(elsewhere.string().size()));
    EXPECT_EQ(inst.totalBackupBytes(), static_cast<std::int64_t>(elsewhere.string().size()));

    // A link inside a bundle is a link too: its own size, its target kept.
    const fs::path inner = makeAppBundle(sources / "inner", "Fennic.app", "com.orvane.Fennic", "3.0");
    fs::create_directory_symlink(elsewhere, inner / "Contents" / "Resources" / "linked");
    ASSERT_TRUE(inst.installAppBundle(inner, std::nullopt, "f", "f", "l", 5, false, false, true, true, nullptr));
    EXPECT_TRUE(fs::is_symlink(systemApps / "Fennic.app" / "Contents" / "Resources" / "linked"));
    installVersion(inst, "4.0", "com.orvane.Fennic", 5, "Fennic.app");
    EXPECT_LT(index().snapshots[0].sizeBytes, 1 << 20);
    EXPECT_GT(index().snapshots[0].sizeBytes, 0);

    ASSERT_TRUE(inst.clearBackups(std::nullopt));
    EXPECT_EQ(fs::file_size(elsewhere / "big.bin"), 1u << 20);
    EXPECT_EQ(payloadOf(elsewhere / "Other.app"), "payload 5.0");
}


// With "Cache" a link to a folder of the user's, recovery still removes only
// names of its own exact forms there.
TEST_F(InstallerTest, RecoveryThroughALinkedCacheRemovesOnlyItsOwnNames) {
    const fs::path other = dir / "other";
    fs::create_directories(other / "staging-keep");
    writeFile(other / "staging-keep" / "mine.txt", "mine");
    writeFile(other / "install-notes.journal", "{}\n");
    fs::create_directories(data);
    fs::create_directory_symlink(other, data / "Cache");

    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    installVersion(inst, "1.1");
    inst.recoverInterruptedInstalls();
    EXPECT_EQ(readFile(other / "staging-keep" / "mine.txt"), "mine");
    EXPECT_EQ(readFile(other / "install-notes.journal"), "{}\n");
}

// Journals whose snapshot names a folder the index lists: neither a second
// record of it nor its removal.
TEST_F(InstallerTest, RecoveryNeverActsOnAFolderTheIndexLists) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    installVersion(inst, "1.1");
    const BackupIndex before = index();
    ASSERT_EQ(before.snapshots.size(), 1u);
    const fs::path keptFolder = fs::path(before.snapshots[0].backupPath).parent_path();
    struct stat target {};
    ASSERT_EQ(::lstat((systemApps / "Tool.app").c_str(), &target), 0);

    // "Tool.app" would be recorded a second time; "Other.app", missing, would
    // make the folder look like the empty one of a failed move.
    for (const char* keptName : {"Tool.app", "Other.app"}) {
        const std::string uuid = text::makeUUIDString();
        auto journal = installer::InstallJournal::create(data / "Cache", uuid);
        ASSERT_TRUE(journal);
        installer::JournalEntry entry;
        entry.targetPath = (systemApps / "Tool.app").string();
        entry.stagePath = (systemApps / (".Tool.app.stage-" + uuid)).string();
        ASSERT_FALSE(journal->append(entry));
        RollbackSnapshot snapshot = before.snapshots[0];
        snapshot.id = text::makeUUIDString();
        snapshot.backupPath = (keptFolder / keptName).string();
        entry.stageDevice = static_cast<std::int64_t>(target.st_dev);
        entry.stageInode = static_cast<std::int64_t>(target.st_ino);
        entry.snapshot = snapshot;
        entry.maxBackups = 5;
        ASSERT_FALSE(journal->append(entry));
        journal->release();
    }
    inst.recoverInterruptedInstalls();
    EXPECT_EQ(index(), before);
    EXPECT_EQ(payloadOf(before.snapshots[0].backupPath), "payload 1.0");
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.1");
    expectNoLeftovers();
}


// What killed prunes and replacements leave under "Backups": removals begun
// under a hidden name of our own form are finished, empty snapshot folders
// that nothing names are removed once no install is under way; everything
// else stays.
TEST_F(InstallerTest, RecoveryFinishesRemovalsAndEmptySnapshotFolders) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    installVersion(inst, "1.1");
    const BackupIndex before = index();
    ASSERT_EQ(before.snapshots.size(), 1u);
    const fs::path owner = store.backupsRootURL() / "com.orvane.Tool";

    const fs::path halfRemoved = owner / (".removing-" + text::makeUUIDString());
    makeAppBundle(halfRemoved, "Tool.app", "com.orvane.Tool", "0.9");
    const fs::path empty = owner / "1.0-2026-01-01T00-00-00Z";
    fs::create_directories(empty);
    const fs::path emptyElsewhere = store.backupsRootURL() / "com.other.App" / "2.0-2026-01-01T00-00-00Z";
    fs::create_directories(emptyElsewhere);
    const fs::path lookAlike = owner / ".removing-keep";
    writeFile(lookAlike / "mine.txt", "mine");
    const fs::path notEmpty = owner / "mine";
    writeFile(notEmpty / "mine.txt", "mine");

    // While an install is under way (its journal is live), an empty folder may
    // be the one it has just made: it stays.
    {
        auto live = installer::InstallJournal::create(data / "Cache", text::makeUUIDString());
        ASSERT_TRUE(live);
        inst.recoverInterruptedInstalls();
        EXPECT_FALSE(fs::exists(halfRemoved));
        EXPECT_TRUE(fs::exists(empty));
        live->discard();
    }
    inst.recoverInterruptedInstalls();
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_FALSE(fs::exists(emptyElsewhere));
    EXPECT_TRUE(fs::is_directory(store.backupsRootURL() / "com.other.App")) << "bundle-id folders stay";
    EXPECT_EQ(readFile(lookAlike / "mine.txt"), "mine");
    EXPECT_EQ(readFile(notEmpty / "mine.txt"), "mine");
    EXPECT_EQ(index(), before);
    EXPECT_EQ(payloadOf(before.snapshots[0].backupPath), "payload 1.0");

    // With an index that cannot be read nothing is judged unnamed.
    fs::create_directories(empty);
    writeFile(store.backupIndexURL(), "{ not json");
    inst.recoverInterruptedInstalls();
    EXPECT_TRUE(fs::exists(empty));
}

// Pruning and clearing leave nothing under "Backups" but the bundle-id
// folders, and never a snapshot folder half-removed under its own name.
TEST_F(InstallerTest, PrunedAndClearedSnapshotsLeaveNoFolders) {
    AtomicInstaller inst = installer();
    for (const char* version : {"1.0", "1.1", "1.2", "1.3"}) installVersion(inst, version, "com.orvane.Tool", 2);
    const fs::path owner = store.backupsRootURL() / "com.orvane.Tool";
    std::set<fs::path> listed;
    for (const auto& s : index().snapshots) listed.insert(fs::path(s.backupPath).parent_path());
    std::set<fs::path> onDisk;
    for (const auto& e : fs::directory_iterator(owner)) onDisk.insert(e.path());
    EXPECT_EQ(onDisk, listed);
    ASSERT_TRUE(inst.clearBackups("COM.ORVANE.TOOL"));
    EXPECT_TRUE(fs::is_empty(owner));
}

}  // namespace
}  // namespace orvane::testing
