#include "core/platform/process/linux_workspace.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "support/fixture_process.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using orvane::testing::FixtureProcess;
using orvane::testing::TempDir;
using orvane::testing::writeFile;

std::string infoPlist(const std::string& entries) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + entries +
           "</dict>\n</plist>\n";
}

// A fixture bundle whose executable is the stand-in app.
fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& plistEntries) {
    fs::path bundle = folder / (name + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(ORVANE_FIXTURE_APP, bundle / "Contents" / "MacOS" / name);
    writeFile(bundle / "Contents" / "Info.plist", infoPlist(plistEntries));
    return fs::canonical(bundle);
}

std::shared_ptr<RunningApplication> findByPid(pid_t pid) {
    auto apps = LinuxWorkspace().runningApplications();
    auto found = std::find_if(apps.begin(), apps.end(), [&](const auto& app) { return app->processIdentifier() == pid; });
    return found == apps.end() ? nullptr : *found;
}

TEST(BundleOfExecutable, RecognisesOnlyTheMacOSFolderOfABundle) {
    struct Case {
        const char* executable;
        std::optional<fs::path> bundle;
    };
    const Case cases[] = {
        {"/Applications/Foo.app/Contents/MacOS/Foo", fs::path("/Applications/Foo.app")},
        {"/home/u/Applications/Foo.APP/Contents/MacOS/other", fs::path("/home/u/Applications/Foo.APP")},
        {"/A/Outer.app/Contents/Helpers/Inner.app/Contents/MacOS/inner",
         fs::path("/A/Outer.app/Contents/Helpers/Inner.app")},
        {"/A/Foo.app/Contents/Resources/Foo", std::nullopt},
        {"/A/Foo.app/Contents/MacOS/sub/Foo", std::nullopt},
        {"/A/Foo.app/MacOS/Foo", std::nullopt},
        {"/A/Foo/Contents/MacOS/Foo", std::nullopt},
        {"/A/.app/Contents/MacOS/Foo", std::nullopt},
        {"/usr/bin/sleep", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        EXPECT_EQ(bundleOfExecutable(c.executable), c.bundle);
    }
}

TEST(LinuxWorkspace, FindsARunningBundleAndQuitsIt) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Fixture",
                                 "<key>CFBundleIdentifier</key><string>com.example.Fixture</string>\n");
    FixtureProcess process(bundle / "Contents" / "MacOS" / "Fixture");
    ASSERT_TRUE(process.ready());

    auto app = findByPid(process.pid());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->bundleIdentifier(), "com.example.Fixture");
    EXPECT_EQ(app->bundleURL(), bundle);
    EXPECT_FALSE(app->isTerminated());

    EXPECT_TRUE(app->terminate());
    int status = process.wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);  // its SIGTERM handler ran

    // The entry still refers to the process that is gone, never to its id.
    EXPECT_TRUE(app->isTerminated());
    EXPECT_FALSE(app->terminate());
    EXPECT_FALSE(app->forceTerminate());
    EXPECT_EQ(findByPid(process.pid()), nullptr);
}

TEST(LinuxWorkspace, ForceQuitEndsAnAppThatIgnoresQuit) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Stubborn",
                                 "<key>CFBundleIdentifier</key><string>com.example.Stubborn</string>\n");
    FixtureProcess process(bundle / "Contents" / "MacOS" / "Stubborn", /*ignoreTerminate=*/true);
    ASSERT_TRUE(process.ready());
    auto app = findByPid(process.pid());
    ASSERT_NE(app, nullptr);

    EXPECT_TRUE(app->terminate());  // delivered, and ignored
    EXPECT_TRUE(app->forceTerminate());
    int status = process.wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(LinuxWorkspace, AZombieIsNotListedAndCountsAsTerminated) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Zombie",
                                 "<key>CFBundleIdentifier</key><string>com.example.Zombie</string>\n");
    FixtureProcess process(bundle / "Contents" / "MacOS" / "Zombie");
    ASSERT_TRUE(process.ready());
    auto app = findByPid(process.pid());
    ASSERT_NE(app, nullptr);
    ::kill(process.pid(), SIGKILL);
    // Exited but not reaped: waitid with WNOWAIT leaves the zombie in place.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(process.pid()), &info, WEXITED | WNOWAIT), 0);

    EXPECT_TRUE(app->isTerminated());
    EXPECT_FALSE(app->terminate());
    EXPECT_EQ(findByPid(process.pid()), nullptr);
}

TEST(LinuxWorkspace, KeepsAnAppWhoseExecutableWasRemovedAndOneWithoutIdentifier) {
    TempDir dir;
    fs::path bundle = makeBundle(dir.path(), "Anonymous", "<key>CFBundleName</key><string>Anonymous</string>\n");
    fs::path executable = bundle / "Contents" / "MacOS" / "Anonymous";
    FixtureProcess process(executable);
    ASSERT_TRUE(process.ready());
    fs::remove(executable);  // the kernel now shows "<path> (deleted)"

    auto app = findByPid(process.pid());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->bundleIdentifier(), std::nullopt);
    EXPECT_EQ(app->bundleURL(), bundle);
}

TEST(LinuxWorkspace, IgnoresExecutablesOutsideBundles) {
    TempDir dir;
    fs::create_directories(dir / "plain" / "Contents" / "MacOS");
    fs::path executable = dir / "plain" / "Contents" / "MacOS" / "Fixture";
    fs::copy_file(ORVANE_FIXTURE_APP, executable);
    FixtureProcess process(executable);
    ASSERT_TRUE(process.ready());
    EXPECT_EQ(findByPid(process.pid()), nullptr);
}

}  // namespace
}  // namespace orvane::platform
