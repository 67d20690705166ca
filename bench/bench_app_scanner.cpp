// The installed-app scan over 200 fixture bundles of 100 files each, its
// directory walk alone, `du -sb` over the same bundles, and the strings-file
// readers. compare_app_scanner.sh prints the scan-to-du ratio.

#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "bench_fixtures.hpp"
#include "core/discovery/app_scanner.hpp"
#include "core/discovery/strings_file.hpp"
#include "core/platform/process/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kBundles = 200;
constexpr int kFilesPerBundle = 100;

// Application folders that exist for the whole run and are removed at its end.
class Fixture {
public:
    Fixture() : applications_(folder_.path() / "Applications") {
        bundles_ = bench::writeBenchBundles(applications_, kBundles, kFilesPerBundle);
    }

    const fs::path& applications() const { return applications_; }
    const std::vector<std::string>& bundles() const { return bundles_; }

private:
    bench::TempFolder folder_;
    fs::path applications_;
    std::vector<std::string> bundles_;
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_ScanInstalledApps(benchmark::State& state) {
    // The real process list, as a user's scan reads it.
    AppScanner scanner(std::vector<fs::path>{fixture().applications()});
    for (auto _ : state) {
        auto records = scanner.scanInstalledApps(false);
        if (records.size() != kBundles) state.SkipWithError("wrong number of records");
        benchmark::DoNotOptimize(records);
    }
    state.counters["bundles"] = kBundles;
}
BENCHMARK(BM_ScanInstalledApps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DirectorySizeOfEveryBundle(benchmark::State& state) {
    for (auto _ : state) {
        std::int64_t total = 0;
        for (const auto& bundle : fixture().bundles()) total += AppScanner::directorySize(bundle);
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_DirectorySizeOfEveryBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The standard tool doing the sizing part of the same work, as one command.
void BM_DuSb(benchmark::State& state) {
    platform::PosixProcessRunner runner;
    std::vector<std::string> arguments{"-sb"};
    arguments.insert(arguments.end(), fixture().bundles().begin(), fixture().bundles().end());
    for (auto _ : state) {
        auto outcome = runner.run("/usr/bin/du", arguments);
        if (!outcome || outcome->exitCode != 0) state.SkipWithError("du failed");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_DuSb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadInfoPlistStrings(benchmark::State& state) {
    fs::path file = fs::path(fixture().bundles().front()) / "Contents" / "Resources" / "zh-Hans.lproj" /
                    "InfoPlist.strings";
    for (auto _ : state) benchmark::DoNotOptimize(AppScanner::readInfoPlistStrings(file));
}
BENCHMARK(BM_ReadInfoPlistStrings);

// The fallback reader over a large, mostly unmatched text.
void BM_MatchStringsAssignments(benchmark::State& state) {
    std::string text;
    while (text.size() < 1024 * 1024) text += "/* note */ \"Key_" + std::to_string(text.size()) + "\" = \"value\"\n";
    for (auto _ : state) benchmark::DoNotOptimize(matchStringsAssignments(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_MatchStringsAssignments)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
