/*
 * Checks that SevenZipMounter makes an extracted image look like a mounted volume. Most tests
 * write an ISO image, attach it to an empty folder, inspect the extracted files there and detach,
 * after which the folder must be empty but still present. The fixture supplies the folder and a
 * mounter for the installed 7-Zip tool; one test uses a stub instead to see the exact command
 * line.
 */
#include "core/platform/diskimage/seven_zip_mounter.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "support/archive/archive_writer.hpp"
#include "support/stub_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::TempDir;

// Sorted because directory_iterator gives no fixed order. Names with a leading dot are included,
// which the .background and .volume cases rely on.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Uses lstat so that a symbolic link would give its own mode and not that of its target. The mask
// keeps the permission bits and drops the file type.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class SevenZipMounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so the stub test is
        // skipped too where the tool is missing.
        if (!fs::exists(kSevenZipToolPath)) GTEST_SKIP() << "7zz is not installed (scripts/setup installs it)";
        fs::create_directories(mountPoint());
    }
    fs::path image() const { return temp_ / "image.iso"; }
    fs::path mountPoint() const { return temp_ / "extracted" / "mnt-1"; }

    TempDir temp_;
    SevenZipMounter mounter_;
};

TEST_F(SevenZipMounterTest, TheMountPointShowsTheVolume) {
    const std::string plist = "Contents/Info.plist";
    struct Case {
        std::string label;
        std::vector<ArchiveEntry> entries;
        std::vector<std::string> shown;
    };
    // A single top folder is taken for the volume and its content moves up one level, unless that
    // folder is a bundle. So Tool/Tool.app shows Tool.app and Disk/Inner/Tool.app shows Inner,
    // while a lone Tool.app stays as it is. In the last case the inner Disk has to move up to
    // where the outer Disk stood.
    const std::vector<Case> cases = {
        {"files at the top", {ArchiveEntry::file("Tool.app/" + plist, "p"), ArchiveEntry::file("README", "r")},
         {"README", "Tool.app"}},
        {"one volume folder",
         {ArchiveEntry::file("Tool/Tool.app/" + plist, "p"), ArchiveEntry::file("Tool/.background/bg.png", "b")},
         {".background", "Tool.app"}},
        {"a lone bundle is no volume", {ArchiveEntry::file("Tool.app/" + plist, "p")}, {"Tool.app"}},
        {"only one level is lifted", {ArchiveEntry::file("Disk/Inner/Tool.app/" + plist, "p")}, {"Inner"}},
        {"a volume holding names like the helper's",
         {ArchiveEntry::file("Disk/.volume", "v"), ArchiveEntry::file("Disk/Disk/x", "d"),
          ArchiveEntry::file("Disk/Tool.app/" + plist, "p")},
         {".volume", "Disk", "Tool.app"}},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        testing::writeIso9660(image(), item.entries);
        auto attached = mounter_.attach(image(), mountPoint());
        ASSERT_TRUE(attached) << attached.error().errorText;
        EXPECT_EQ(namesIn(mountPoint()), item.shown);
        mounter_.detach(mountPoint());
        // The next round attaches to the same folder, and attach refuses one that is not empty.
        EXPECT_TRUE(fs::is_empty(mountPoint()));
    }
}

TEST_F(SevenZipMounterTest, TheVolumeIsReadOnlyByModeAndDetachRemovesOnlyWhatIsInside) {
    testing::writeIso9660(image(), {ArchiveEntry::file("Tool/Tool.app/Contents/Info.plist", "plist"),
                                    ArchiveEntry::file("Tool/Tool.app/Contents/MacOS/tool", "x", 0755)});
    auto attached = mounter_.attach(image(), mountPoint());
    ASSERT_TRUE(attached) << attached.error().errorText;
    fs::path bundle = mountPoint() / "Tool.app";
    EXPECT_EQ(testing::readFile(bundle / "Contents" / "Info.plist"), "plist");
    // 0222 covers the write bits of owner, group and others. The mode is read instead of trying a
    // write, because root may write whatever the mode says.
    EXPECT_EQ(modeOf(bundle / "Contents" / "Info.plist") & 0222, 0u);
    EXPECT_EQ(modeOf(bundle / "Contents" / "MacOS" / "tool") & 0222, 0u);
    EXPECT_EQ(modeOf(mountPoint()) & 0222, 0u);
    // A bundle copied out of the image can be removed again without privileges.
    EXPECT_NE(modeOf(bundle / "Contents") & 0200, 0u);

    // Something outside that a link in the volume points to stays.
    testing::writeFile(temp_ / "outside" / "keep.txt", "keep");
    ::chmod(mountPoint().c_str(), 0755);
    // Contents kept its owner write bit, so the link can be added after the attach. Detach has to
    // remove the link itself; following it would delete keep.txt.
    fs::create_directory_symlink(temp_ / "outside", bundle / "Contents" / "link");
    mounter_.detach(mountPoint());
    // The caller made this folder, so detach empties it but leaves it in place.
    EXPECT_TRUE(fs::is_directory(mountPoint()));
    EXPECT_TRUE(fs::is_empty(mountPoint()));
    EXPECT_EQ(testing::readFile(temp_ / "outside" / "keep.txt"), "keep");
}

TEST_F(SevenZipMounterTest, AnImageThatCannotBeReadFailsWithTheToolsErrorAndLeavesNothing) {
    testing::writeFile(image(), std::string(100000, 'x'));
    auto attached = mounter_.attach(image(), mountPoint());
    ASSERT_FALSE(attached);
    // The tool started and rejected the file, so the failure carries its text and no startError.
    EXPECT_FALSE(attached.error().startError);
    EXPECT_NE(attached.error().errorText.find("Cannot open the file as archive"), std::string::npos)
        << attached.error().errorText;
    // Leftovers from a failed attach would make the next attach to this folder be refused.
    EXPECT_TRUE(fs::is_empty(mountPoint()));
}

TEST_F(SevenZipMounterTest, RunsTheToolWithFixedArgumentsIntoAnEmptyMountPointOnly) {
    // The shell line makes the stub act like an extraction: its sixth argument is -o joined to the
    // mount point, and ${6#-o} strips the prefix, so Vol/Tool.app appears inside the folder.
    testing::writeStubTool(temp_ / "7zz", temp_ / "log",
                           {0, "", "", "mkdir -p \"${6#-o}/Vol/Tool.app\""});
    SevenZipMounter stubbed(nullptr, temp_ / "7zz");
    auto attached = stubbed.attach(temp_ / "-odd name.dmg", mountPoint());
    ASSERT_TRUE(attached) << attached.error().errorText;
    // The image path follows "--", which ends the options, so a path starting with a dash could
    // not be read as one.
    EXPECT_EQ(testing::stubToolCalls(temp_ / "log"),
              (std::vector<std::vector<std::string>>{{"x", "-y", "-bd", "-bso0", "-bsp0",
                                                      "-o" + mountPoint().string(), "--",
                                                      (temp_ / "-odd name.dmg").string()}}));
    // Vol was the only top folder, so its content was lifted out of it.
    EXPECT_EQ(namesIn(mountPoint()), std::vector<std::string>{"Tool.app"});

    // A mount point that already holds something is refused before the tool runs.
    auto again = stubbed.attach(temp_ / "other.dmg", mountPoint());
    ASSERT_FALSE(again);
    EXPECT_NE(again.error().errorText.find(mountPoint().string()), std::string::npos);
    // Still one call: the refusal came before the tool was started.
    EXPECT_EQ(testing::stubToolCalls(temp_ / "log").size(), 1u);
    stubbed.detach(mountPoint());
    EXPECT_TRUE(fs::is_empty(mountPoint()));

    // The detach above matters here, since a mount point still in use would be refused before the
    // missing tool is noticed.
    auto missing = SevenZipMounter(nullptr, temp_ / "no-such-tool").attach(image(), mountPoint());
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().startError);
}

}  // namespace
}  // namespace orvane::platform
