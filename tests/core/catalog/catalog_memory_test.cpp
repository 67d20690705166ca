// Running out of memory while one source is read fails that source alone.
#define ORVANE_REPLACE_OPERATOR_NEW
#include <gtest/gtest.h>

#include <bit>
#include <fstream>

#include "catalog_fixtures.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "support/allocation_limit.hpp"
#include "support/temp_dir.hpp"

namespace orvane {
namespace {

using testing::idsOf;
using testing::makeManifest;
using testing::source;

// dump() without an indent writes the document on one line, which keeps the text small next to the
// records built from it. Ids are the prefix plus a counter from 0, so ("net", 2) gives net0 and
// net1.
std::string compactCatalog(const std::string& prefix, int tools) {
    std::vector<ToolManifest> manifests;
    for (int i = 0; i < tools; ++i) {
        manifests.push_back(makeManifest(prefix + std::to_string(i), "com.example." + prefix + std::to_string(i)));
    }
    return nlohmann::json::parse(testing::catalogDocument(std::move(manifests))).dump();
}

TEST(CatalogLoaderMemory, ASourceWhoseReadingRunsOutOfMemoryIsAWarningAndTheOthersLoad) {
    testing::LoaderFixture fixture;
    testing::TempDir dir;
    constexpr int kTools = 1500;
    const std::string list = compactCatalog("list", kTools);
    // Every buffer of the text fits; the list of records does not.
    const std::size_t limit = list.size() + 64 * 1024;
    // 1500 rounded up to a power of two is 2048, the capacity a vector that doubles as it grows
    // would reach. If that block fitted under the limit, the long list would load and its warning
    // would not come.
    ASSERT_GT(std::bit_ceil(std::size_t{kTools}) * sizeof(ToolManifest), limit);

    const auto bigFile = dir / "big.json";
    // With 4500 tools the text is about three times as long as the list the limit was sized for,
    // so this source already fails on its text.
    std::ofstream(bigFile) << compactCatalog("file", 3 * kTools);
    const auto smallFile = dir / "small.json";
    std::ofstream(smallFile) << compactCatalog("small", 1);
    fixture.server.serve("/list.json", list);
    fixture.server.serve("/net.json", compactCatalog("net", 2));

    const std::vector<CatalogSourceConfig> sources{
        source("小文件", "file://" + smallFile.string()),
        source("大文件", "file://" + bigFile.string()),
        source("长列表", fixture.server.url("/list.json")),
        source("网络", fixture.server.url("/net.json")),
    };
    // Declared outside the block so that it outlives the limit: the expectations below allocate
    // strings and vectors of their own.
    CatalogLoadResult result;
    {
        testing::AllocationLimit lowMemory(limit);
        ASSERT_NO_THROW(result = fixture.loader.loadCatalogs(sources, false, false));
    }
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "大文件：内存不足，无法读取软件源：file://" + bigFile.string(),
                                   "长列表：内存不足，无法读取软件源：" + fixture.server.url("/list.json"),
                               }));
    // The small file is listed before the network source, yet net0 comes first: this order is not
    // that of the sources.
    EXPECT_EQ(idsOf(result.manifests), (std::vector<std::string>{"net0", "net1", "small0"}));

    // With the memory back, the same sources load whole.
    const auto again = fixture.loader.loadCatalogs(sources, false, false);
    EXPECT_TRUE(again.warnings.empty());
    // 1500 from the list, 4500 from the big file, 1 small and 2 from the network make 6003. The
    // exact count leaves no room for built-in tools.
    EXPECT_EQ(again.manifests.size(), std::size_t{4 * kTools + 3});
}

}  // namespace
}  // namespace orvane
