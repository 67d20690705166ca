// Running out of memory in a refresh after the sources were read ends the
// refresh with a warning; nothing is thrown to the front end.
#define ORVANE_REPLACE_OPERATOR_NEW
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_fixture.hpp"
#include "support/allocation_limit.hpp"

namespace orvane {
namespace {

using ToolsEngineMemory = testing::EngineFixture;

TEST_F(ToolsEngineMemory, RefreshWhoseToolListDoesNotFitWarnsAndKeepsTheSourcesWarnings) {
    constexpr std::size_t kTools = 1000;
    std::vector<ToolManifest> manifests;
    for (std::size_t i = 0; i < kTools; ++i) {
        const std::string n = std::to_string(i);
        manifests.push_back(makeTool("t" + n, "com.example.t" + n, "工具" + n, std::nullopt));
    }
    const CatalogSourceConfig big = writeCatalog("big", manifests);
    const CatalogSourceConfig missing{"missing", "缺失源", "file://" + (root() / "nope.json").string(), true, false};
    const AppPreferences preferences = remotePreferences({big, missing});
    ToolsEngine engine = makeEngine();

    // The catalog's text and its manifests fit; a list of tools as long does not.
    const std::size_t limit =
        std::filesystem::file_size(root() / "big.json") + (kTools + 2) * sizeof(ToolManifest) + 64 * 1024;
    ASSERT_GT(kTools * sizeof(ManagedTool), limit);

    RefreshSnapshot snapshot;
    {
        testing::AllocationLimit lowMemory(limit);
        ASSERT_NO_THROW(snapshot = engine.refresh(preferences, true, false));
    }
    EXPECT_TRUE(snapshot.tools.empty());
    ASSERT_EQ(snapshot.warnings.size(), 2u);
    EXPECT_EQ(snapshot.warnings[0].rfind("缺失源：", 0), 0u);
    EXPECT_EQ(snapshot.warnings[1], ToolsEngine::kRefreshOutOfMemoryWarning);

    // With room, the same refresh lists every tool.
    const RefreshSnapshot full = engine.refresh(preferences, true, false);
    EXPECT_EQ(full.tools.size(), kTools + 2);  // and the two built-in tools
    EXPECT_EQ(full.warnings.size(), 1u);
}

}  // namespace
}  // namespace orvane
