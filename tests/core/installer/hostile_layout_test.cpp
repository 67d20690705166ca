// Installs onto folders laid out as a hostile catalog, a hostile bundle or a
// killed run would leave them.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
}  // namespace orvane::testing
