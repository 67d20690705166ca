/*
 * Tests how an install or uninstall treats an app that is really running. Each test puts a bundle
 * with a real executable into the application folder, starts it as a process, and installs version
 * 2.0 over it or uninstalls it through the Linux workspace. The process's exit status then tells a
 * requested quit from a forced one, and a search of the running applications shows whether the new
 * bundle was opened. The process must be ready before the installer starts, or there would be
 * nothing to quit.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "core/platform/process/linux_workspace.hpp"
#include "installer_fixture.hpp"
#include "support/fixture_process.hpp"

namespace orvane::testing {
namespace {

// Bundles whose executable is the fixture app, installed and quit through the
// real /proc workspace.
std::string asciiUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

class RunningAppTest : public InstallerTest {
protected:
    fs::path appBundle(const fs::path& folder, const std::string& version) {
        fs::path bundle = makeAppBundle(folder, "Tool.app", bundleId, version);
        // Replaces the plist from makeAppBundle, which has no CFBundleExecutable key, with one
        // that names the program to run.
        writeFile(bundle / "Contents" / "Info.plist",
                  serialisePlist(textDictionary({{"CFBundleIdentifier", bundleId},
                                                 {"CFBundleExecutable", "Tool"},
                                                 {"CFBundleShortVersionString", version}}),
                                 false));
        // copy_file fails if its target exists, so the script placed there by makeAppBundle goes
        // first. The copy keeps the permissions of the fixture app, so it can be executed.
        fs::remove(bundle / "Contents" / "MacOS" / "Tool");
        fs::copy_file(ORVANE_FIXTURE_APP, bundle / "Contents" / "MacOS" / "Tool");
        return bundle;
    }

    // Only the workspace is real; signing and trash stay fake, and the grace period stays at 400
    // ms.
    InstallerPlatform realWorkspace() const {
        InstallerPlatform p = basePlatform();
        p.workspace = std::make_shared<platform::LinuxWorkspace>();
        return p;
    }

    // Every call builds its 2.0 bundle in a new numbered folder, so a test can install twice
    // without the sources colliding.
    Expected<InstallOutcome, InstallerError> replace(const AtomicInstaller& inst, bool terminate, bool relaunch) {
        return inst.installAppBundle(appBundle(sources / std::to_string(++n_), "2.0"), bundleId, "t", "t", "l", 3, false,
                                     false, terminate, relaunch, nullptr);
    }

    // Instances of the bundle at `bundle` that are alive, waiting a while for one to appear.
    static std::vector<std::shared_ptr<platform::RunningApplication>> instancesOf(const fs::path& bundle, bool waitForOne) {
        // Resolves symbolic links, because bundle paths are compared for equality below. It throws
        // if the bundle does not exist.
        const fs::path wanted = fs::canonical(bundle);
        // At most 100 scans with 50 ms between them, about five seconds. Without `waitForOne` the
        // first scan's result is returned, even when empty.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::vector<std::shared_ptr<platform::RunningApplication>> found;
            for (auto& app : platform::LinuxWorkspace().runningApplications()) {
                if (app->bundleURL() == wanted && !app->isTerminated()) found.push_back(app);
            }
            if (!found.empty() || !waitForOne) return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    static bool stillRunning(pid_t pid) {
        int status = 0;
        // With WNOHANG, 0 means a child that has not exited. An exited child is reaped by this
        // call and its status lost, so use it only where the status isn't needed afterwards.
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    // Apps are quit by bundle identifier across the whole machine, so each
    // test (ctest runs them side by side) gets an identifier of its own.
    const std::string bundleId =
        std::string("com.orvane.FixtureTool.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();

private:
    int n_ = 0;
};

TEST_F(RunningAppTest, QuitsTheRunningAppAndReopensTheNewOne) {
    appBundle(systemApps, "1.0");
    FixtureProcess running(systemApps / "Tool.app" / "Contents" / "MacOS" / "Tool");
    ASSERT_TRUE(running.ready());
    auto outcome = replace(installer(realWorkspace()), true, true);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_TRUE(outcome->relaunched);
    const int status = running.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "quit by the request, not killed";

    auto reopened = instancesOf(systemApps / "Tool.app", true);
    ASSERT_EQ(reopened.size(), 1u) << "the new bundle runs once";
    EXPECT_EQ(reopened[0]->bundleIdentifier(), bundleId);
    // The reopened app is not owned by a FixtureProcess here, so the test ends it itself.
    reopened[0]->forceTerminate();
}

TEST_F(RunningAppTest, AnAppIgnoringTheQuitRequestIsForceQuit) {
    appBundle(systemApps, "1.0");
    // The second argument makes the process ignore the quit request, so the installer has to wait
    // out the grace period and then kill it.
    FixtureProcess stubborn(systemApps / "Tool.app" / "Contents" / "MacOS" / "Tool", true);
    ASSERT_TRUE(stubborn.ready());
    auto outcome = replace(installer(realWorkspace()), true, false);
    ASSERT_TRUE(outcome) << outcome.error().description();
    EXPECT_FALSE(outcome->relaunched) << "reopening was not asked for";
    const int status = stubborn.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_TRUE(instancesOf(systemApps / "Tool.app", false).empty());
}

TEST_F(RunningAppTest, LeftRunningWhenNotAskedToQuitOrWhenTheCopyFails) {
    appBundle(systemApps, "1.0");
    FixtureProcess running(systemApps / "Tool.app" / "Contents" / "MacOS" / "Tool");
    ASSERT_TRUE(running.ready());
    auto kept = replace(installer(realWorkspace()), false, true);
    ASSERT_TRUE(kept) << kept.error().description();
    // Reopening was asked for, but nothing was quit, so nothing is opened a second time.
    EXPECT_FALSE(kept->relaunched);
    EXPECT_TRUE(stillRunning(running.pid()));

    InstallerPlatform failing = realWorkspace();
    // Fails the install at the copy into the application folder, although quitting was asked for.
    failing.failBefore = [](InstallerStep step) { return step == InstallerStep::stageCopy; };
    auto failed = replace(installer(failing), true, true);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(stillRunning(running.pid())) << "the copy comes before the quit";
}

TEST_F(RunningAppTest, UninstallQuitsEveryInstanceEvenWithNothingOnDisk) {
    appBundle(systemApps, "1.0");
    FixtureProcess first(systemApps / "Tool.app" / "Contents" / "MacOS" / "Tool");
    FixtureProcess second(systemApps / "Tool.app" / "Contents" / "MacOS" / "Tool");
    ASSERT_TRUE(first.ready() && second.ready());
    // The identifier is passed in upper case and the path names a bundle that doesn't exist. Both
    // instances must still be found by identifier, ignoring case, and nothing goes to the trash.
    ASSERT_TRUE(installer(realWorkspace()).uninstall(asciiUpper(bundleId), systemApps / "Missing.app", false));
    EXPECT_TRUE(WIFEXITED(first.wait()));
    EXPECT_TRUE(WIFEXITED(second.wait()));
    EXPECT_TRUE(trash->calls().empty());
}

}  // namespace
}  // namespace orvane::testing
