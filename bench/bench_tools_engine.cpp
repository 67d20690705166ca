// A local refresh over 200 installed bundles (100 files each) against the
// installed-app scan alone: what the engine adds on top of the scan (the
// built-in catalog, the backup index and audit log reads, the merge and order,
// and the installer's recovery pass that every refresh starts with).

#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "bench_fixtures.hpp"
#include "core/actions/tools_engine.hpp"
#include "core/devengine/local_workspace_engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kBundles = 200;
constexpr int kFilesPerBundle = 100;

class Fixture {
public:
    Fixture() { bench::writeBenchBundles(applications(), kBundles, kFilesPerBundle); }
    fs::path applications() const { return folder_.path() / "Applications"; }
    fs::path data() const { return folder_.path() / "data"; }

private:
    bench::TempFolder folder_;
};

const Fixture& fixture() {
    static const Fixture f;
    return f;
}

ToolsEngine makeEngine() {
    AtomicFileStore store(fixture().data());
    return ToolsEngine(store, CatalogLoader(), AppScanner(std::vector<fs::path>{fixture().applications()}),
                       AtomicInstaller(store, fixture().applications(), fixture().applications()),
                       LocalWorkspaceEngine());
}

void BM_ScanAlone(benchmark::State& state) {
    const ToolsEngine engine = makeEngine();
    for (auto _ : state) {
        auto apps = engine.scanner().scanInstalledApps(false);
        benchmark::DoNotOptimize(apps.data());
    }
}
BENCHMARK(BM_ScanAlone)->Unit(benchmark::kMillisecond);

void BM_LocalRefresh(benchmark::State& state) {
    const ToolsEngine engine = makeEngine();
    const AppPreferences preferences;
    for (auto _ : state) {
        auto snapshot = engine.refresh(preferences, false, false);
        benchmark::DoNotOptimize(snapshot.tools.data());
    }
}
BENCHMARK(BM_LocalRefresh)->Unit(benchmark::kMillisecond);

// The part of a refresh that repairs what killed installs left.
void BM_InstallRecoveryAlone(benchmark::State& state) {
    const ToolsEngine engine = makeEngine();
    for (auto _ : state) engine.installer().recoverInterruptedInstalls();
}
BENCHMARK(BM_InstallRecoveryAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
