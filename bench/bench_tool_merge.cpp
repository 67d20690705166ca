// Merging and ordering a long tool list, as every refresh does. The ordering
// works out each tool's keys once; the reference sort below derives status
// (two version parses) and the display name afresh at every comparison.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/actions/tool_merge.hpp"
#include "core/text/unicode_text.hpp"
#include "support/tool_fixtures.hpp"

namespace {

using namespace orvane;

constexpr int kTools = 10000;

// The five arguments of mergeTools, kept together so that the benchmarks here work on the same
// data.
struct Inputs {
    std::vector<ToolManifest> manifests;
    std::vector<InstalledAppRecord> installed;
    std::vector<LocalWorkspaceProject> projects;
    std::vector<RollbackSnapshot> backups;
    AppPreferences preferences;
};

const Inputs& inputs() {
    static const Inputs data = [] {
        Inputs in;
        for (int i = 0; i < kTools; ++i) {
            // 7919 shares no factor with 10,000, so the products run through every number from 0
            // to 9,999 once: i = 1 gives 7919, i = 2 gives 5838. A new kTools must also share no
            // factor with 7919, or ids would repeat.
            const std::string n = std::to_string((i * 7919) % kTools);  // names out of input order
            const std::string bundle = "com.orvane.Tool" + n;
            in.manifests.push_back(testing::makeManifest("tool-" + n, bundle, "工具 " + n,
                                                         "2." + std::to_string(i % 5) + ".0", "Tool " + n));
            // Half the tools are installed at 2.1.0 while the manifests offer 2.0.0 to 2.4.0, so
            // some offers are lower, some equal and some higher. The bundle id is lower-cased here
            // but not in the manifest.
            if (i % 2 == 0) in.installed.push_back(testing::makeInstalled(text::lowercased(bundle), "2.1.0"));
            if (i % 10 == 0) in.projects.push_back(testing::makeProject("tool-" + n, bundle));
            if (i % 4 == 0) in.backups.push_back(testing::makeSnapshot("s" + n, bundle, "1.0.0"));
            // 200 pins, written in upper case although the manifest ids begin with "tool-".
            if (i % 50 == 0) in.preferences.pinnedToolIds.push_back("TOOL-" + n);
        }
        // 500 more projects that have no bundle id and whose ids name no manifest.
        for (int i = 0; i < kTools / 20; ++i)
            in.projects.push_back(testing::makeProject("local-" + std::to_string(i), std::nullopt));
        return in;
    }();
    return data;
}

void BM_MergeAndOrder(benchmark::State& state) {
    const Inputs& in = inputs();
    for (auto _ : state) {
        auto tools = mergeTools(in.manifests, in.installed, in.projects, in.backups, in.preferences);
        benchmark::DoNotOptimize(tools.data());
    }
    state.SetItemsProcessed(state.iterations() * kTools);
}
BENCHMARK(BM_MergeAndOrder)->Unit(benchmark::kMillisecond);

// The order alone, keys worked out once per tool.
void BM_OrderOnly(benchmark::State& state) {
    const Inputs& in = inputs();
    const auto merged = mergeTools(in.manifests, in.installed, in.projects, in.backups, in.preferences);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration needs its own copy, because the sort reorders the list in place and the
        // next pass would otherwise begin with the previous result. Copy and reversal stay outside
        // the timing.
        auto tools = merged;
        std::reverse(tools.begin(), tools.end());
        state.ResumeTiming();
        orderTools(tools);
        benchmark::DoNotOptimize(tools.data());
    }
}
BENCHMARK(BM_OrderOnly)->Unit(benchmark::kMillisecond);

// Reference: the same five keys derived inside the comparator.
void BM_OrderDerivingKeysPerComparison(benchmark::State& state) {
    const Inputs& in = inputs();
    const auto merged = mergeTools(in.manifests, in.installed, in.projects, in.backups, in.preferences);
    // The first key that differs decides, and a set flag goes first: a pinned tool without an
    // update comes before an unpinned one with an update. Names are compared after the four flags.
    auto before = [](const ManagedTool& a, const ManagedTool& b) {
        if (a.isPinned != b.isPinned) return a.isPinned;
        if (a.hasUpdate() != b.hasUpdate()) return a.hasUpdate();
        if (a.isInstalled() != b.isInstalled()) return a.isInstalled();
        if (a.canBuildLocally() != b.canBuildLocally()) return a.canBuildLocally();
        if (int order = text::localizedStandardCompare(a.displayNameZh(), b.displayNameZh()); order != 0)
            return order < 0;
        // Gives tools with equal names a fixed order that does not depend on the input order.
        return a.id < b.id;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto tools = merged;
        std::reverse(tools.begin(), tools.end());
        state.ResumeTiming();
        std::stable_sort(tools.begin(), tools.end(), before);
        benchmark::DoNotOptimize(tools.data());
    }
}
BENCHMARK(BM_OrderDerivingKeysPerComparison)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
