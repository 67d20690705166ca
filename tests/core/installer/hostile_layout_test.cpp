// Installs onto folders laid out as a hostile catalog, a hostile bundle or a
// killed run would leave them, and onto full disks.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>

#include <set>

#include "core/installer/bundle_files.hpp"
#include "core/installer/install_journal.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/text/uuid.hpp"
#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

using Step = InstallerStep;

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


// Too little space for the stage copy is said before anything is written, as
// the disk being full; so is a move into "Backups" across file systems.
TEST_F(InstallerTest, FullDiskIsReportedAsSuchAndChangesNothing) {
    AtomicInstaller plain = installer();
    installVersion(plain, "1.0");
    installVersion(plain, "1.1");
    const BackupIndex before = index();
    InstallerPlatform p = basePlatform();
    p.availableBytes = [](const fs::path&) { return std::optional<std::uint64_t>(10); };
    auto outcome = installer(p).installAppBundle(makeAppBundle(sources / "new", "Tool.app", "com.orvane.Tool", "2.0"),
                                                 "com.orvane.Tool", "t", "t", "l", 5, false, false, true, true, nullptr);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, InstallerError::Kind::diskFull);
    EXPECT_TRUE(outcome.error().description().starts_with("磁盘空间不足，无法写入“" + (systemApps / ".Tool.app.stage-").string()))
        << outcome.error().description();
    EXPECT_TRUE(outcome.error().description().ends_with("可用 10 字节）")) << outcome.error().description();
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.1");
    EXPECT_EQ(index(), before);
    expectNoLeftovers();

    std::string pattern = "/dev/shm/orvane-installer-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{pattern};
    const fs::path apps = fs::path(pattern) / "Applications";
    fs::create_directories(apps);
    AtomicInstaller other(store, apps, userApps, basePlatform());
    installVersion(other, "1.0");
    InstallerPlatform backupsFull = basePlatform();
    backupsFull.availableBytes = [&](const fs::path& folder) -> std::optional<std::uint64_t> {
        if (folder.string().starts_with(data.string())) return 10;
        return std::nullopt;
    };
    backupsFull.failBefore = [](Step s) { return s == Step::exchange; };  // the old bundle moves out first
    auto moved = AtomicInstaller(store, apps, userApps, backupsFull)
                     .installAppBundle(makeAppBundle(sources / "x", "Tool.app", "com.orvane.Tool", "2.0"), "com.orvane.Tool",
                                       "t", "t", "l", 5, false, false, true, true, nullptr);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, InstallerError::Kind::diskFull) << moved.error().description();
    EXPECT_EQ(payloadOf(apps / "Tool.app"), "payload 1.0");
    EXPECT_TRUE(entriesContaining(data, ".partial-").empty());
}

// A copy that runs out of space ends in that error, not in a bare I/O error.
TEST(InstallerCopy, ShortWriteIsADiskFull) {
    TempDir dir;
    writeFile(dir / "big.bin", std::string(3 << 20, 'x'));
    platform::UniqueFd in(::open((dir / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
    platform::UniqueFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (!full.valid()) GTEST_SKIP() << "no /dev/full";
    ASSERT_TRUE(in.valid());
    EXPECT_EQ(installer::copyFileContents(in.get(), full.get()), std::errc::no_space_on_device);
    EXPECT_EQ(InstallerError::diskFull("/a/.X.app.stage-1", std::nullopt, std::nullopt).description(),
              "磁盘空间不足，无法写入“/a/.X.app.stage-1”");
}

// Runs `body` as an unprivileged user: as root in a child process that owns
// the test folder and has given up root, since root reads and removes
// folders whatever their mode. True when `body` returned true.
bool asUnprivilegedUser(const fs::path& owned, const std::function<bool()>& body) {
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        std::error_code ec;
        (void)::lchown(owned.c_str(), kNobody, kNobody);
        for (auto it = fs::recursive_directory_iterator(owned, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            (void)::lchown(it->path().c_str(), kNobody, kNobody);
        }
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A kept bundle with a mode-000 folder cannot be copied; the failed rollback
// leaves no stage copy, however often it is retried, and removal of our own
// copies works on read-only and mode-000 folders.
TEST_F(InstallerTest, StageCopiesOfLockedFoldersAreAlwaysRemoved) {
    AtomicInstaller inst = installer();
    installVersion(inst, "1.0");
    auto second = installVersion(inst, "1.1");
    ASSERT_TRUE(second.backupCreated);
    const fs::path locked = fs::path(second.backupCreated->backupPath) / "Contents" / "Resources" / "locked";
    writeFile(locked / "inner" / "file.txt", "x");
    ::chmod((locked / "inner").c_str(), 0500);
    ::chmod(locked.c_str(), 0);

    const fs::path leftover = systemApps / (".Tool.app.stage-" + text::makeUUIDString());
    const bool held = asUnprivilegedUser(dir.path(), [&] {
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (inst.rollback(second.backupCreated->id, 5, false, nullptr)) return false;
        }
        if (!entriesContaining(systemApps, ".stage-").empty()) {
            std::cerr << "stage copy left behind\n";
            return false;
        }
        // A stage copy as a killed run of a successful copy leaves it.
        installer::removeItem(leftover);
        fs::create_directories(leftover / "Contents" / "locked" / "inner");
        writeFile(leftover / "Contents" / "locked" / "inner" / "file.txt", "x");
        ::chmod((leftover / "Contents" / "locked" / "inner").c_str(), 0500);
        ::chmod((leftover / "Contents" / "locked").c_str(), 0);
        installer::removeItem(leftover);
        return !fs::exists(fs::symlink_status(leftover));
    });
    ::chmod(locked.c_str(), 0700);
    EXPECT_TRUE(held);
    EXPECT_EQ(payloadOf(systemApps / "Tool.app"), "payload 1.1");
}

}  // namespace
}  // namespace orvane::testing
