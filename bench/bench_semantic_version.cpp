// Parsing and comparing version texts of the shapes catalogs and bundles carry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/models/semantic_version.hpp"

namespace {

// Twenty texts, built once. They mix two and three number parts, pre-release and build suffixes,
// surrounding white space, upper case, a non-ASCII letter and one text without digits, so a pass
// covers more than the plain form.
const std::vector<std::string>& versionTexts() {
    static const std::vector<std::string> texts = {
        "1.2",           "v1.2.3-beta.2",  "2.0.0+45",         "10.4.1",          "1.0.0-rc.10",
        "1.0.0-alpha.1", "  V3.1.4\n",     "2024.11.3",        "0.9.12-nightly",  "1.0.0+build-7",
        "5.15.2",        "1.0.0--1",       "3.2.1-beta.11",    "1.02.3",          "7.0.0-RC.1",
        "12.6",          "1.0.0-café.1",   "abc",              "4.0.0-rc.1+exp",  "1.0.0-0",
    };
    return texts;
}

void BM_Parse(benchmark::State& state) {
    const auto& texts = versionTexts();
    for (auto _ : state) {
        for (const auto& text : texts) benchmark::DoNotOptimize(orvane::SemanticVersion(text));
    }
    // Counts texts rather than passes, so the rate reads as parses per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_Parse);

// The one decision the system makes: is the installed version below the offered one.
void BM_ParseAndCompare(benchmark::State& state) {
    const auto& texts = versionTexts();
    for (auto _ : state) {
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const orvane::SemanticVersion installed(texts[i]);
            // Pairs each text with the one seven places on, wrapping at the end: index 15 meets
            // (15 + 7) % 20 = 2. No text meets itself. A pass therefore parses 40 texts for 20
            // comparisons, and the item count below is pairs.
            const orvane::SemanticVersion offered(texts[(i + 7) % texts.size()]);
            benchmark::DoNotOptimize(installed < offered);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
}
BENCHMARK(BM_ParseAndCompare);

// Parsing is finished before the loop, so the comparison alone is timed: 20 by 20 gives 400 per
// pass, including each version against itself.
void BM_CompareParsed(benchmark::State& state) {
    std::vector<orvane::SemanticVersion> versions;
    for (const auto& text : versionTexts()) versions.emplace_back(text);
    for (auto _ : state) {
        for (const auto& a : versions) {
            for (const auto& b : versions) benchmark::DoNotOptimize(a < b);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(versions.size() * versions.size()));
}
BENCHMARK(BM_CompareParsed);

}  // namespace

BENCHMARK_MAIN();
