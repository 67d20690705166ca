/*
 * Runs GioTrash against a throwaway home directory and checks the outcome on disk: the moved item
 * under files, its record under info, and the error for a path that does not exist. One global
 * environment points HOME and XDG_DATA_HOME into a temporary folder before the first test, and the
 * tests share it. The fixture therefore clears the trash and the source folder before each test,
 * so counts start from zero.
 */
#include "core/platform/trash/gio_trash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// GIO reads HOME and XDG_DATA_HOME once per process: one home for the whole program.
class TrashHome : public ::testing::Environment {
public:
    void SetUp() override {
        home_ = std::make_unique<TempDir>();
        // Both variables are built from home_, so the directory has to exist first.
        home_env_ = std::make_unique<testing::ScopedEnv>("HOME", home_->path().string());
        data_env_ = std::make_unique<testing::ScopedEnv>("XDG_DATA_HOME", (home_->path() / "data").string());
    }
    void TearDown() override {
        // Reverse of SetUp: the directory goes last, after both guards that name it.
        data_env_.reset();
        home_env_.reset();
        home_.reset();
    }
    // Usable from SetUp to TearDown; outside that span home_ is null.
    static fs::path home() { return instance->home_->path(); }
    static fs::path trash() { return home() / "data" / "Trash"; }

    static TrashHome* instance;

private:
    std::unique_ptr<TempDir> home_;
    std::unique_ptr<testing::ScopedEnv> home_env_;
    std::unique_ptr<testing::ScopedEnv> data_env_;
};
// Registered during static initialisation, before RUN_ALL_TESTS calls SetUp. GoogleTest owns and
// deletes the object, so this pointer must not be deleted.
TrashHome* TrashHome::instance =
    static_cast<TrashHome*>(::testing::AddGlobalTestEnvironment(new TrashHome));

// "%41" becomes "A"; a percent sign with fewer than two characters after it is copied as it
// stands, and "%GG" makes std::stoi throw.
std::string percentDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Returns the rest of the line after the prefix, or an empty string. The search includes the
// preceding newline, so the first line of the text never matches: "[T]\nPath=/a\n" with "Path="
// gives "/a".
std::string lineStartingWith(const std::string& text, const std::string& prefix) {
    std::size_t at = text.find("\n" + prefix);
    if (at == std::string::npos) return {};
    std::size_t end = text.find('\n', at + 1);
    return text.substr(at + 1 + prefix.size(), end == std::string::npos ? std::string::npos : end - at - 1 - prefix.size());
}

// Sorted because directory iteration has no defined order; a missing folder counts as empty.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class GioTrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(TrashHome::trash());
        apps_ = TrashHome::home() / "Applications";
        fs::remove_all(apps_);
        fs::create_directories(apps_);
    }
    fs::path apps_;
    GioTrash trash_;
};

TEST_F(GioTrashTest, ABundleGoesToFilesWithItsOriginalPathInInfo) {
    fs::path bundle = apps_ / "工具 Tool.app";
    testing::writeFile(bundle / "Contents" / "Info.plist", "plist");
    auto moved = trash_.trashItem(bundle);
    ASSERT_TRUE(moved) << moved.error();

    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_EQ(testing::readFile(TrashHome::trash() / "files" / "工具 Tool.app" / "Contents" / "Info.plist"), "plist");
    std::string info = testing::readFile(TrashHome::trash() / "info" / "工具 Tool.app.trashinfo");
    EXPECT_EQ(info.rfind("[Trash Info]\n", 0), 0u) << info;
    EXPECT_EQ(percentDecoded(lineStartingWith(info, "Path=")), bundle.string());
    EXPECT_FALSE(lineStartingWith(info, "DeletionDate=").empty()) << info;
}

TEST_F(GioTrashTest, ASecondItemOfTheSameNameReplacesNothing) {
    testing::writeFile(apps_ / "Tool.app" / "version", "1");
    ASSERT_TRUE(trash_.trashItem(apps_ / "Tool.app"));
    testing::writeFile(apps_ / "Tool.app" / "version", "2");
    ASSERT_TRUE(trash_.trashItem(apps_ / "Tool.app"));

    auto files = namesIn(TrashHome::trash() / "files");
    ASSERT_EQ(files.size(), 2u);
    std::vector<std::string> versions;
    // The name given to the second item is not assumed; both contents must be there under whatever
    // names were chosen.
    for (const auto& name : files) versions.push_back(testing::readFile(TrashHome::trash() / "files" / name / "version"));
    std::sort(versions.begin(), versions.end());
    EXPECT_EQ(versions, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(namesIn(TrashHome::trash() / "info").size(), 2u);
}

TEST_F(GioTrashTest, ALinkIsTrashedItselfAndAMissingItemIsAnError) {
    testing::writeFile(apps_ / "Real.app" / "keep", "keep");
    fs::create_directory_symlink(apps_ / "Real.app", apps_ / "Alias.app");
    ASSERT_TRUE(trash_.trashItem(apps_ / "Alias.app"));
    // symlink_status looks at the link itself, where a plain exists would follow it to Real.app.
    EXPECT_FALSE(fs::exists(fs::symlink_status(apps_ / "Alias.app")));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(TrashHome::trash() / "files" / "Alias.app")));
    EXPECT_EQ(testing::readFile(apps_ / "Real.app" / "keep"), "keep");

    auto missing = trash_.trashItem(apps_ / "Gone.app");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find((apps_ / "Gone.app").string()), std::string::npos) << missing.error();
}

}  // namespace
}  // namespace orvane::platform
