/*
 * Runs DittoExtractor against a stub tool in a temporary folder that logs its calls, so no real
 * ditto is needed. It checks the arguments passed, the two ways a run can fail, and which
 * extractor the factory picks on this machine.
 */
#include "core/platform/archive/ditto_extractor.hpp"

#include <gtest/gtest.h>

#include "core/platform/archive/libarchive_extractor.hpp"
#include "support/stub_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DittoExtractorTest, RunsTheToolWithItsExactArguments) {
    TempDir temp;
    testing::writeStubTool(temp / "ditto", temp / "log");
    auto result = DittoExtractor(nullptr, temp / "ditto").extractZip(temp / "a b.zip", temp / "out");
    ASSERT_TRUE(result) << result.error().errorText;
    // One call with four arguments is expected. The space in "a b.zip" must not split the path.
    EXPECT_EQ(testing::stubToolCalls(temp / "log"),
              (std::vector<std::vector<std::string>>{{"-x", "-k", (temp / "a b.zip").string(), (temp / "out").string()}}));
}

TEST(DittoExtractorTest, AFailingOrMissingToolIsReported) {
    TempDir temp;
    testing::writeStubTool(temp / "ditto", temp / "log", {1, "", "ditto: Couldn't read PKZip signature\n", ""});
    auto refused = DittoExtractor(nullptr, temp / "ditto").extractZip(temp / "a.zip", temp / "out");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().errorText, "ditto: Couldn't read PKZip signature\n");
    // startError tells a tool that could not be started from one that ran and refused. Here it
    // ran, so its own error text is the answer, line break included.
    EXPECT_FALSE(refused.error().startError);

    auto missing = DittoExtractor(nullptr, temp / "no-such-tool").extractZip(temp / "a.zip", temp / "out");
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().startError);
    EXPECT_EQ(missing.error().startError->executable, temp / "no-such-tool");
    EXPECT_TRUE(missing.error().errorText.empty());
}

TEST(DittoExtractorTest, TheDefaultIsOurOwnUnpackerWhereDittoIsMissing) {
    auto extractor = makeDefaultArchiveExtractor();
    // The expected type depends on the host, so a single run covers one branch.
    if (fs::exists(kDittoToolPath)) {
        EXPECT_NE(dynamic_cast<const DittoExtractor*>(extractor.get()), nullptr);
    } else {
        EXPECT_NE(dynamic_cast<const LibarchiveExtractor*>(extractor.get()), nullptr);
    }
}

}  // namespace
}  // namespace orvane::platform
