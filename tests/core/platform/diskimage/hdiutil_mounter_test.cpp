/*
 * Runs HdiutilMounter against a stub executable that logs its arguments, so the attach and detach
 * commands can be checked without mounting an image. A failed attach reports either the tool's
 * error text or, if the tool could not be run, a startError. The last test checks which mounter
 * makeDefaultDiskImageMounter() picks on the current machine.
 */
#include "core/platform/diskimage/hdiutil_mounter.hpp"

#include <gtest/gtest.h>

#include "core/platform/diskimage/seven_zip_mounter.hpp"
#include "support/stub_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Calls = std::vector<std::vector<std::string>>;

TEST(HdiutilMounterTest, AttachAndDetachRunTheToolWithItsExactArguments) {
    TempDir temp;
    testing::writeStubTool(temp / "hdiutil", temp / "log");
    HdiutilMounter mounter(nullptr, temp / "hdiutil");
    auto attached = mounter.attach(temp / "Tool 1.dmg", temp / "mnt-1");
    ASSERT_TRUE(attached) << attached.error().errorText;
    mounter.detach(temp / "mnt-1");
    // Arguments are compared one by one, so the blank in "Tool 1.dmg" must reach the tool inside a
    // single argument.
    EXPECT_EQ(testing::stubToolCalls(temp / "log"),
              (Calls{{"attach", (temp / "Tool 1.dmg").string(), "-mountpoint", (temp / "mnt-1").string(), "-nobrowse",
                      "-readonly", "-quiet"},
                     {"detach", (temp / "mnt-1").string(), "-quiet", "-force"}}));
}

TEST(HdiutilMounterTest, AFailedAttachGivesTheErrorStreamAsItCame) {
    TempDir temp;
    // The stub exits with 1 after writing this text to its error stream; the final newline has to
    // survive as well.
    testing::writeStubTool(temp / "hdiutil", temp / "log", {1, "", "hdiutil: attach failed - image not recognized\n", ""});
    HdiutilMounter mounter(nullptr, temp / "hdiutil");
    auto attached = mounter.attach(temp / "a.dmg", temp / "mnt");
    ASSERT_FALSE(attached);
    EXPECT_EQ(attached.error().errorText, "hdiutil: attach failed - image not recognized\n");
    // The tool did run here, so startError stays empty.
    EXPECT_FALSE(attached.error().startError);
    // A failing detach is ignored.
    mounter.detach(temp / "mnt");
    // One call is the failed attach, the other the detach after it.
    EXPECT_EQ(testing::stubToolCalls(temp / "log").size(), 2u);

    auto missing = HdiutilMounter(nullptr, temp / "no-such-tool").attach(temp / "a.dmg", temp / "mnt");
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().startError);
    EXPECT_EQ(missing.error().startError->executable, temp / "no-such-tool");
    // Detach reports nothing, so even a tool that cannot be started must not make it throw.
    HdiutilMounter(nullptr, temp / "no-such-tool").detach(temp / "mnt");
}

TEST(HdiutilMounterTest, TheDefaultUses7ZipWhereHdiutilIsMissing) {
    auto mounter = makeDefaultDiskImageMounter();
    if (fs::exists(kHdiutilToolPath)) {
        EXPECT_NE(dynamic_cast<const HdiutilMounter*>(mounter.get()), nullptr);
    } else {
        auto* sevenZip = dynamic_cast<const SevenZipMounter*>(mounter.get());
        ASSERT_NE(sevenZip, nullptr);
        EXPECT_EQ(sevenZip->toolPath(), kSevenZipToolPath);
    }
}

}  // namespace
}  // namespace orvane::platform
