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

#include "core/actions/tools_engine.hpp"
#include "core/devengine/local_workspace_engine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kBundles = 200;
constexpr int kFilesPerBundle = 100;

void writeFile(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string infoPlist(int index) {
    plist_t dict = plist_new_dict();
    std::string id = "com.example.bench" + std::to_string(index);
    std::string name = "Bench " + std::to_string(index);
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string(name.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string("1.2.3"));
    char* data = nullptr;
    uint32_t length = 0;
    plist_to_xml(dict, &data, &length);
    std::string bytes(data, length);
    std::free(data);
    plist_free(dict);
    return bytes;
}

class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        for (int i = 0; i < kBundles; ++i) {
            const fs::path bundle = applications() / ("Bench" + std::to_string(i) + ".app");
            writeFile(bundle / "Contents" / "Info.plist", infoPlist(i));
            for (int f = 1; f < kFilesPerBundle; ++f) {
                writeFile(bundle / "Contents" / "Resources" / ("file" + std::to_string(f)), std::string(512, 'x'));
            }
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path applications() const { return root_ / "Applications"; }
    fs::path data() const { return root_ / "data"; }

private:
    fs::path root_;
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
