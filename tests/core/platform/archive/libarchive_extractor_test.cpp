/*
 * Builds small zip files entry by entry, unpacks them with LibarchiveExtractor and looks at what
 * is then on disk. A good archive must come out with its tree, links and executable bits as they
 * were. One with an entry that would land outside, or that expands beyond the size limit or the
 * free space, must fail with an error that names the cause. The fixture keeps the archive and the
 * destination alone in one temporary folder, so a stray file beside them shows up as a further
 * name.
 */
#include "core/platform/archive/libarchive_extractor.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "support/archive/archive_writer.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveEntry;
using testing::TempDir;

// Every path below `root` with what it is: file content, "-> target", or "/".
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string name = item.path().lexically_relative(root).generic_string();
        // Links are tested before directories, since is_directory() follows a link and would
        // report a link to a folder as "/". The iterator does not descend into such links, so
        // Versions/Current appears once, as a link.
        if (item.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(item.path()).string();
        } else if (item.is_directory()) {
            tree[name] = "/";
        } else {
            tree[name] = testing::readFile(item.path());
        }
    }
    return tree;
}

unsigned modeOf(const fs::path& path) {
    // lstat describes a link itself, not its target. The mask keeps the permission bits with
    // set-user-ID, set-group-ID and sticky, and drops the file type.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class LibarchiveExtractorTest : public ::testing::Test {
protected:
    fs::path archive() const { return temp_ / "archive.zip"; }
    fs::path destination() const { return temp_ / "extracted"; }

    void SetUp() override { fs::create_directories(destination()); }

    Expected<void, ToolFailure> extract(const std::vector<ArchiveEntry>& entries, ExtractionLimits limits = {},
                                        LibarchiveExtractor::FreeSpaceProbe probe = availableBytes) {
        // Each call writes the archive anew but leaves the destination as the last call left it; a
        // test that needs an empty one clears it first.
        testing::writeZip(archive(), entries);
        return LibarchiveExtractor(limits, std::move(probe)).extractZip(archive(), destination());
    }

    // Only the archive and the destination folder sit in the test folder.
    void expectNothingOutside() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(temp_.path())) names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"archive.zip", "extracted"}));
    }

    TempDir temp_;
};

TEST_F(LibarchiveExtractorTest, UnpacksABundleWithModesLinksAndNamesIntact) {
    TempDir source;
    fs::path bundle = source / "工具 Tool.app";
    testing::writeFile(bundle / "Contents" / "Info.plist", "<plist/>");
    testing::writeFile(bundle / "Contents" / "MacOS" / "tool", "#!/bin/sh\n");
    fs::permissions(bundle / "Contents" / "MacOS" / "tool", fs::perms(0755));
    fs::path framework = bundle / "Contents" / "Frameworks" / "Kit.framework";
    testing::writeFile(framework / "Versions" / "A" / "Kit", "library");
    fs::create_directory_symlink("A", framework / "Versions" / "Current");
    fs::create_symlink("Versions/Current/Kit", framework / "Kit");
    testing::writeFile(bundle / "Contents" / "Resources" / "说明.txt", "中文内容");

    auto entries = testing::entriesOfTree(bundle, "工具 Tool.app");
    // What Finder adds to archives it makes: never unpacked.
    entries.push_back(ArchiveEntry::file("__MACOSX/工具 Tool.app/._Info.plist", "fork"));
    entries.push_back(ArchiveEntry::file("工具 Tool.app/Contents/._Info.plist", "fork"));
    auto result = extract(entries);
    ASSERT_TRUE(result) << result.error().errorText;

    // The source tree holds none of the Finder extras, so equality also proves they were left out.
    EXPECT_EQ(treeOf(destination()), treeOf(source.path()));
    fs::path unpacked = destination() / "工具 Tool.app";
    EXPECT_EQ(modeOf(unpacked / "Contents" / "MacOS" / "tool") & 0100, 0100u);
    EXPECT_EQ(modeOf(unpacked / "Contents" / "Info.plist") & 0111, 0u);
    EXPECT_EQ(testing::readFile(unpacked / "Contents" / "Frameworks" / "Kit.framework" / "Kit"), "library");
    expectNothingOutside();
}

TEST_F(LibarchiveExtractorTest, SetIdBitsAreDropped) {
    auto result = extract({ArchiveEntry::file("Tool.app/Contents/MacOS/tool", "x", 04755)});
    ASSERT_TRUE(result) << result.error().errorText;
    // 04755 asks for set-user-ID; 07000 covers that bit, set-group-ID and sticky, and none of them
    // may survive.
    EXPECT_EQ(modeOf(destination() / "Tool.app" / "Contents" / "MacOS" / "tool") & 07000, 0u);
}

TEST_F(LibarchiveExtractorTest, RefusesEntriesThatWouldLandOutsideAndNamesThem) {
    const std::string outsideFile = (temp_ / "planted").string();
    struct Case {
        std::string label;
        std::vector<ArchiveEntry> entries;
        std::string named;  // the entry the error line must name
    };
    // Two rows are less plain. "Tool.app/alias" points at its own folder, so the file would still
    // land inside, yet writing through a link is refused. "here/../.." reads as the destination
    // folder while "here" counts as an ordinary folder; once "here" is a link to ".", the same
    // target climbs one level further, out of the destination. The error must name "out", not the
    // link that came later.
    const std::vector<Case> cases = {
        {"parent step", {ArchiveEntry::file("../planted", "x")}, "../planted"},
        {"parent step deeper", {ArchiveEntry::file("Tool.app/../../planted", "x")}, "Tool.app/../../planted"},
        {"absolute path", {ArchiveEntry::file(outsideFile, "x")}, outsideFile},
        {"link to an absolute target", {ArchiveEntry::symlink("Tool.app", temp_.path().string())}, "Tool.app"},
        {"link that climbs out", {ArchiveEntry::symlink("Tool.app/Contents/up", "../../../planted")},
         "Tool.app/Contents/up"},
        {"file through a link",
         {ArchiveEntry::directory("Tool.app"), ArchiveEntry::symlink("Tool.app/alias", "."),
          ArchiveEntry::file("Tool.app/alias/planted", "x")},
         "Tool.app/alias/planted"},
        {"links that lead out together",
         {ArchiveEntry::directory("Tool.app"), ArchiveEntry::symlink("Tool.app/out", "here/../.."),
          ArchiveEntry::symlink("Tool.app/here", ".")},
         "Tool.app/out"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        fs::remove_all(destination());
        fs::create_directories(destination());
        auto result = extract(item.entries);
        ASSERT_FALSE(result);
        EXPECT_FALSE(result.error().startError);
        EXPECT_NE(result.error().errorText.find("“" + item.named + "”"), std::string::npos)
            << result.error().errorText;
        EXPECT_EQ(result.error().errorText.find('\n'), std::string::npos);
        expectNothingOutside();
        // No link left behind leads anywhere outside.
        for (const auto& found : fs::recursive_directory_iterator(destination())) {
            if (!found.is_symlink()) continue;
            // weakly_canonical follows the links as far as they exist and accepts a missing end,
            // so dangling links are checked too.
            fs::path resolved = fs::weakly_canonical(found.path());
            // rfind with position 0 asks whether the path starts with the destination, which is
            // made canonical as well because the temporary folder may itself lie behind a link.
            EXPECT_EQ(resolved.string().rfind(fs::canonical(destination()).string(), 0), 0u) << found.path();
        }
    }
}

TEST_F(LibarchiveExtractorTest, HoldsTheExpandedSizeToTheLimitAndTheFreeSpace) {
    // One file of 600 KiB fits into 1024 KiB but both need 1200 KiB, so the limit is crossed at
    // the second and the error names b.bin.
    const std::vector<ArchiveEntry> entries = {
        ArchiveEntry::file("Tool.app/Contents/a.bin", std::string(600 * 1024, '\0')),
        ArchiveEntry::file("Tool.app/Contents/b.bin", std::string(600 * 1024, '\0')),
    };
    // The probes replace the real free space query, so the outcome does not depend on the disk.
    // Each refused run makes only one bound tight: first the limit, with 1 TiB free, then the
    // space, with a limit of 1 GiB.
    auto plenty = [](const fs::path&) -> std::optional<std::uint64_t> { return std::uint64_t{1} << 40; };
    auto scarce = [](const fs::path&) -> std::optional<std::uint64_t> { return 1024 * 1024; };

    auto capped = extract(entries, ExtractionLimits{1024 * 1024}, plenty);
    ASSERT_FALSE(capped);
    EXPECT_NE(capped.error().errorText.find("超过上限"), std::string::npos) << capped.error().errorText;
    EXPECT_NE(capped.error().errorText.find("“Tool.app/Contents/b.bin”"), std::string::npos);

    auto full = extract(entries, ExtractionLimits{std::uint64_t{1} << 30}, scarce);
    ASSERT_FALSE(full);
    EXPECT_NE(full.error().errorText.find("磁盘空间不足"), std::string::npos) << full.error().errorText;

    // 2048 KiB exceed the 1200 KiB needed. The folder is still the one the two refused runs used,
    // and that must not get in the way.
    auto fits = extract(entries, ExtractionLimits{2 * 1024 * 1024}, plenty);
    EXPECT_TRUE(fits) << fits.error().errorText;
    EXPECT_EQ(fs::file_size(destination() / "Tool.app" / "Contents" / "b.bin"), 600u * 1024);
}

TEST_F(LibarchiveExtractorTest, AnUnreadableArchiveIsAnErrorNamingIt) {
    testing::writeFile(archive(), "this is no zip archive");
    auto garbage = LibarchiveExtractor().extractZip(archive(), destination());
    ASSERT_FALSE(garbage);
    EXPECT_NE(garbage.error().errorText.find(archive().string()), std::string::npos) << garbage.error().errorText;

    auto missing = LibarchiveExtractor().extractZip(temp_ / "missing.zip", destination());
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().errorText.find("missing.zip"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(destination()));
}

}  // namespace
}  // namespace orvane::platform
