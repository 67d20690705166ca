/*
 * Exports a list of managed tools and compares the resulting catalog entry by entry. The list
 * mixes a tool with a catalog manifest, two with only a local project and one with neither, so a
 * single call covers which source wins, how gaps are filled and whether order is kept. The
 * catalog's own fields are checked as well, also for an empty list.
 */
#include <gtest/gtest.h>

#include "core/catalog/builtin_catalog.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "support/tool_fixtures.hpp"

namespace orvane {
namespace {

TEST(ExportCatalog, KeepsCatalogManifestsAndMakesOnesForLocalProjects) {
    ToolCatalog seed = BuiltinCatalog::makeOfficialSeed();
    ASSERT_FALSE(seed.tools.empty());

    // Has both sources on purpose. The exported entry must equal the seed manifest, with nothing
    // taken from the "shadowed" project.
    ManagedTool fromCatalog;
    fromCatalog.id = seed.tools[0].id;
    fromCatalog.manifest = seed.tools[0];
    fromCatalog.localProject = testing::makeProject("shadowed", "com.example.shadowed");

    ManagedTool bare;
    bare.id = "sketch";
    bare.localProject = testing::makeProject("sketch", std::nullopt);
    bare.localProject->displayNameEn = "Sketch";

    ManagedTool full;
    full.id = "board";
    full.localProject = testing::makeProject("board", "com.example.Board");
    full.localProject->displayNameZh = "画板";
    full.localProject->displayNameEn = "Board";
    full.localProject->tagline = "一块白板";
    full.localProject->appBundleName = "Board Pro.app";
    full.localProject->gitRemoteURL = "https://code.example/me/board.git";

    // Gives no entry: four tools go in and three come out, the others in their given order.
    ManagedTool neither;
    neither.id = "ghost";

    // Taken before the call, so that the export time can be bounded from both sides without a
    // fixed clock.
    Timestamp before = currentTimestamp();
    ToolCatalog catalog = LocalWorkspaceEngine().exportCatalog({fromCatalog, neither, bare, full});
    EXPECT_GE(catalog.updatedAt, before);
    EXPECT_LE(catalog.updatedAt, currentTimestamp());
    EXPECT_EQ(catalog.schemaVersion, 1);
    EXPECT_EQ(catalog.sourceId, "com.orvane.official");
    EXPECT_EQ(catalog.name, "Orvane 官方工具源");
    EXPECT_EQ(catalog.homepage, "https://orvane.example/");
    EXPECT_TRUE(catalog.metadata.empty());
    ASSERT_EQ(catalog.tools.size(), 3u);
    EXPECT_EQ(catalog.tools[0], seed.tools[0]);

    ToolManifest expectedBare;
    expectedBare.id = "sketch";
    // The project has no bundle id, so one is made from the tool's id: "sketch" gives
    // "com.orvane.sketch".
    expectedBare.bundleId = "com.orvane.sketch";
    expectedBare.name = {"Sketch", "Sketch"};
    expectedBare.tagline = {"Sketch", "Sketch"};
    expectedBare.category = ToolCategory::developer;
    expectedBare.appBundleName = "Sketch.app";
    expectedBare.license = "MIT";
    EXPECT_EQ(catalog.tools[1], expectedBare);

    // Copied from the bare one to carry over the category and license, which don't depend on the
    // project. The project's one tagline fills the Chinese side, while the English side falls back
    // to the English name.
    ToolManifest expectedFull = expectedBare;
    expectedFull.id = "board";
    expectedFull.bundleId = "com.example.Board";
    expectedFull.name = {"画板", "Board"};
    expectedFull.tagline = {"一块白板", "Board"};
    expectedFull.appBundleName = "Board Pro.app";
    expectedFull.repository = "https://code.example/me/board.git";
    EXPECT_EQ(catalog.tools[2], expectedFull);

    ToolCatalog empty = LocalWorkspaceEngine().exportCatalog({});
    EXPECT_TRUE(empty.tools.empty());
    EXPECT_EQ(empty.sourceId, "com.orvane.official");
    EXPECT_EQ(empty.name, "Orvane 官方工具源");
}

}  // namespace
}  // namespace orvane
