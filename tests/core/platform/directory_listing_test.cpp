/*
 * Fills a folder with good, hidden and malformed names and checks which of them
 * visibleEntryNames() returns and in what order.
 */
#include "core/platform/directory_listing.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

using orvane::testing::TempDir;
using orvane::testing::writeFile;

TEST(VisibleEntryNames, SortedWithoutHiddenOrNonUTF8Names) {
    TempDir dir;
    // 0xff never occurs in UTF-8, e4 b8 lacks its third byte, and ed a0 80 would encode a
    // surrogate, which UTF-8 forbids.
    for (const char* name : {"b.app", "A.app", ".hidden.app", "名字", "bad\xff", "cut\xe4\xb8", "surrogate\xed\xa0\x80"}) {
        writeFile(dir / name, "x");
    }
    std::filesystem::create_directories(dir / "folder");
    EXPECT_EQ(visibleEntryNames(dir.path()), (std::vector<std::string>{"A.app", "b.app", "folder", "名字"}));
    EXPECT_TRUE(visibleEntryNames(dir / "missing").empty());
    EXPECT_TRUE(visibleEntryNames(dir / "b.app").empty());  // a file
}

}  // namespace
}  // namespace orvane::platform
