#include <gtest/gtest.h>

#include "core/platform/trash/trash.hpp"
#include "installer_fixture.hpp"

namespace orvane::testing {
namespace {

// GIO reads HOME and XDG_DATA_HOME once per process, so the whole program
// gets one temporary home (no other test here depends on it).
class TemporaryHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        homeEnv_ = std::make_unique<ScopedEnv>("HOME", home_->path().string());
        dataEnv_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", (home_->path() / "data").string());
        instance = this;
    }
    void TearDown() override {
        dataEnv_.reset();
        homeEnv_.reset();
        home_.reset();
    }
    static fs::path trash() { return instance->home_->path() / "data" / "Trash"; }
    static fs::path home() { return instance->home_->path(); }
    static TemporaryHome* instance;

private:
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<ScopedEnv> homeEnv_;
    std::unique_ptr<ScopedEnv> dataEnv_;
};
TemporaryHome* TemporaryHome::instance = nullptr;
[[maybe_unused]] auto* const registered = ::testing::AddGlobalTestEnvironment(new TemporaryHome);

TEST_F(InstallerTest, UninstallGoesToTheFreedesktopTrash) {
    // The applications folder in the temporary home, so the home trash takes it.
    const fs::path apps = TemporaryHome::home() / "Applications";
    fs::create_directories(apps);
    InstallerPlatform p = basePlatform();
    p.trash = platform::makeDefaultTrash();
    AtomicInstaller inst(store, apps, apps, p);
    installVersion(inst, "1.0");
    installVersion(inst, "1.1");
    ASSERT_EQ(index().snapshots.size(), 1u);

    ASSERT_TRUE(inst.uninstall("com.orvane.Tool", apps / "Tool.app", true));
    EXPECT_FALSE(fs::exists(apps / "Tool.app"));
    EXPECT_EQ(payloadOf(TemporaryHome::trash() / "files" / "Tool.app"), "payload 1.1");
    const std::string info = readFile(TemporaryHome::trash() / "info" / "Tool.app.trashinfo");
    EXPECT_NE(info.find("[Trash Info]"), std::string::npos);
    EXPECT_NE(info.find("Path="), std::string::npos);
    EXPECT_TRUE(index().snapshots.empty()) << "purged";
}

}  // namespace
}  // namespace orvane::testing
