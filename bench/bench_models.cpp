// The model's hot paths: reading and writing a large catalog document (the
// read beside nlohmann::json::parse of the same bytes; compare_documents.sh
// prints the ratio), and searching a long tool list as the app does on every
// key press.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/json_document.hpp"
#include "core/models/catalog.hpp"
#include "core/models/managed_tool.hpp"

namespace {

using namespace orvane;

// The catalog and the tool list both hold this many entries, numbered from 0, so the query
// "tool-999" spells the id of the last one.
constexpr int kTools = 1000;

// Build number, date, URL and size all follow from i, so two tools do not share a release record,
// while the result is the same on every run.
ReleaseChannelInfo release(const std::string& version, int i) {
    ReleaseChannelInfo r;
    r.version = version;
    r.build = std::to_string(100 + i);
    r.minMacOS = "26.0";
    r.arch = {"arm64"};
    r.publishedAt = Timestamp{std::chrono::seconds{1740816000 + i}};
    r.downloadURL = "https://orvane.example/downloads/tool-" + std::to_string(i) + "/" + version + ".dmg";
    r.archiveType = ArchiveType::dmg;
    // 64 characters is the length of a SHA-256 digest written in hex.
    r.sha256 = std::string(64, 'a');
    r.sizeBytes = 10'000'000 + i;
    // The line break has to be escaped in JSON and the Chinese text takes several bytes per
    // character in UTF-8, so string handling sees more than plain ASCII.
    r.releaseNotesMarkdown = "- 修复若干问题\n- Faster start-up";
    return r;
}

ToolManifest manifest(int i) {
    const std::string n = std::to_string(i);
    ToolManifest m;
    m.id = "tool-" + n;
    m.bundleId = "com.orvane.Tool" + n;
    m.name = {"工具 " + n, "Tool " + n};
    m.tagline = {"第 " + n + " 款小工具，随手可用", "Small tool number " + n};
    // The remainder keeps the index between 0 and 5, so allCases() must hold at least six entries;
    // tool 7 takes index 1.
    m.category = ToolCategory::allCases()[static_cast<std::size_t>(i) % 6];
    m.appBundleName = "Tool " + n + ".app";
    m.homepage = "https://orvane.example/tools/" + n;
    m.githubRepo = "orvane/tool-" + n;
    m.iconSymbol = "hammer";
    m.license = "MIT";
    m.documentExtensions = {"txt", "md"};
    m.requiredPermissions = {"accessibility"};
    m.channels.emplace("stable", release("1." + std::to_string(i % 20) + ".0", i));
    // One tool in three has a second channel, 334 of the 1,000. Tool 9 gets 1.9.0 as stable and
    // 2.0.0-beta.2 as beta, since 9 % 7 is 2.
    if (i % 3 == 0) m.channels.emplace("beta", release("2.0.0-beta." + std::to_string(i % 7), i));
    m.metadata["rank"] = JSONValue::number(i * 0.5);
    // An array of mixed types, so the free-form metadata exercises nesting, booleans and nulls as
    // well as plain numbers.
    m.metadata["tags"] = JSONValue::array({JSONValue::string("a"), JSONValue::boolean(true), JSONValue::null()});
    return m;
}

// Built on the first call and then shared by reference, so callers must fetch it before their
// timed loop to keep the building out of the result.
const ToolCatalog& bigCatalog() {
    static const ToolCatalog catalog = [] {
        ToolCatalog c;
        c.sourceId = "com.orvane.bench";
        c.name = "Bench";
        c.updatedAt = Timestamp{std::chrono::seconds{1740816000}};
        for (int i = 0; i < kTools; ++i) c.tools.push_back(manifest(i));
        return c;
    }();
    return catalog;
}

// Encoded once from bigCatalog(), so the decode and the plain parse read identical bytes and their
// times can be compared.
const std::string& bigCatalogBytes() {
    static const std::string bytes = *json::encodeDocument(bigCatalog());
    return bytes;
}

void BM_DecodeCatalog1000(benchmark::State& state) {
    const std::string& bytes = bigCatalogBytes();
    for (auto _ : state) {
        auto decoded = json::decodeDocument<ToolCatalog>(bytes);
        if (!decoded) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeCatalog1000)->Unit(benchmark::kMillisecond);

// The reference for the decode: nlohmann's own parse of the same bytes into
// its tree, with no record built and nothing checked.
void BM_ParseOnlyCatalog1000(benchmark::State& state) {
    const std::string& bytes = bigCatalogBytes();
    for (auto _ : state) {
        auto tree = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseOnlyCatalog1000)->Unit(benchmark::kMillisecond);

void BM_EncodeCatalog1000(benchmark::State& state) {
    const ToolCatalog& catalog = bigCatalog();
    // Lives outside the loop because the throughput figure needs the encoded length after the last
    // iteration.
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = json::encodeDocument(catalog);
        if (!bytes) state.SkipWithError("encode failed");
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeCatalog1000)->Unit(benchmark::kMillisecond);

// Each id and bundle id repeats the one in the tool's own manifest, as both are formed from the
// same number.
const std::vector<ManagedTool>& bigToolList() {
    static const std::vector<ManagedTool> tools = [] {
        std::vector<ManagedTool> out;
        for (int i = 0; i < kTools; ++i) {
            ManagedTool t;
            t.id = "tool-" + std::to_string(i);
            t.bundleId = "com.orvane.Tool" + std::to_string(i);
            t.manifest = manifest(i);
            out.push_back(std::move(t));
        }
        return out;
    }();
    return tools;
}

// Arg: which query. A query that matches nothing checks all seven candidates of every tool.
const char* const kQueries[] = {"tool-999", "  Tool 5 ", "小工具", "nothing-matches", ""};

void BM_MatchesOver1000Tools(benchmark::State& state) {
    const auto& tools = bigToolList();
    const char* query = kQueries[state.range(0)];
    std::size_t hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the label shows the hits of one search and not a sum over all
        // iterations.
        hits = 0;
        for (const auto& t : tools) hits += t.matches(query) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    // The quotes keep the leading spaces of "  Tool 5 " and the empty query visible in the report.
    state.SetLabel(std::string("\"") + query + "\" hits " + std::to_string(hits));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kTools);
}
// The range must stay in step with kQueries: 0 to 4 are the indexes of its five entries, and a
// larger argument would read past the array.
BENCHMARK(BM_MatchesOver1000Tools)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
