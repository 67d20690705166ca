/*
 * Checks that AppScanner takes a bundle's signing state and authority from the CodeSigning object
 * given to its constructor, and that a scanner built without one still reaches a verdict. The
 * first test scans a temporary folder through a fake with a fixed reply, then compares the fake's
 * log of paths. The second asks inspectCodeSignature directly, on machines that lack
 * /usr/bin/codesign.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/discovery/app_scanner.hpp"
#include "support/bundle_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeWorkspace;
using testing::TempDir;
using testing::writeBundle;
using testing::writeFile;

// Answers every inspection with one result and records the bundles asked about.
class FakeCodeSigning final : public platform::CodeSigning {
public:
    explicit FakeCodeSigning(CodeSignatureResult reply) : reply_(std::move(reply)) {}
    CodeSignatureResult inspect(const fs::path& bundleURL) const override {
        // The method is const, so the mutex and the log are mutable; the lock keeps the log whole
        // should calls come from several threads.
        std::lock_guard lock(mutex_);
        inspected_.push_back(bundleURL);
        return reply_;
    }
    Expected<void, std::string> verify(const fs::path&) const override { return unexpected(std::string("unused")); }
    std::vector<fs::path> inspected() const {
        std::lock_guard lock(mutex_);
        return inspected_;
    }

private:
    CodeSignatureResult reply_;
    mutable std::mutex mutex_;
    mutable std::vector<fs::path> inspected_;
};

TEST(ScannerCodeSigning, UsesTheInjectedCodeSigning) {
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Foo.app", {{"CFBundleIdentifier", "com.example.Foo"}});
    auto signing = std::make_shared<FakeCodeSigning>(
        CodeSignatureResult{CodeSignState::developerID, "Developer ID Application: Jane Doe (ABCDE12345)"});
    AppScanner scanner(std::vector<fs::path>{dir.path()}, std::make_shared<FakeWorkspace>(), signing);
    auto records = scanner.scanInstalledApps(true);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].signState, CodeSignState::developerID);
    EXPECT_EQ(records[0].signingAuthority, "Developer ID Application: Jane Doe (ABCDE12345)");
    // Comparing the whole log proves that the bundle was inspected once and under the path
    // writeBundle returned.
    EXPECT_EQ(signing->inspected(), std::vector<fs::path>{bundle});
}

TEST(ScannerCodeSigning, DefaultGivesARealStateWithoutTheSystemTool) {
    if (fs::exists("/usr/bin/codesign")) GTEST_SKIP() << "this machine has the system's tool";
    TempDir dir;
    fs::path bundle = writeBundle(dir.path(), "Plain.app",
                                  {{"CFBundleIdentifier", "com.example.Plain"}, {"CFBundleExecutable", "Plain"}});
    // A shell script carries no embedded signature, so a bundle that exists gives unsigned_, while
    // a path with nothing there gives unknown.
    writeFile(bundle / "Contents" / "MacOS" / "Plain", "#!/bin/sh\nexit 0\n");
    AppScanner scanner(std::vector<fs::path>{}, std::make_shared<FakeWorkspace>());
    EXPECT_EQ(scanner.inspectCodeSignature(bundle), (CodeSignatureResult{CodeSignState::unsigned_, std::nullopt}));
    EXPECT_EQ(scanner.inspectCodeSignature(dir / "Missing.app"), (CodeSignatureResult{CodeSignState::unknown, {}}));
}

}  // namespace
}  // namespace orvane
