// The installed-app scan over 200 fixture bundles of 100 files each, its
// directory walk alone, `du -sb` over the same bundles, and the strings-file
// readers. compare_app_scanner.sh prints the scan-to-du ratio.

#include <benchmark/benchmark.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/discovery/app_scanner.hpp"
#include "core/discovery/strings_file.hpp"
#include "core/platform/process/process_runner.hpp"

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
    plist_dict_set_item(dict, "CFBundleVersion", plist_new_string("123"));
    char* data = nullptr;
    uint32_t length = 0;
    // Every other bundle binary, as shipped apps mix both.
    if (index % 2 == 0) {
        plist_to_bin(dict, &data, &length);
    } else {
        plist_to_xml(dict, &data, &length);
    }
    std::string bytes(data, length);
    std::free(data);
    plist_free(dict);
    return bytes;
}

// Application folders that exist for the whole run and are removed at its end.
class Fixture {
public:
    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        applications_ = root_ / "Applications";
        for (int i = 0; i < kBundles; ++i) {
            fs::path bundle = applications_ / ("Bench " + std::to_string(i) + ".app");
            bundles_.push_back(bundle.string());
            fs::path contents = bundle / "Contents";
            // 5 files of metadata (Info.plist, two strings files, the executable,
            // the signature resources) + 95 payload files in a few folders = 100.
            writeFile(contents / "Info.plist", infoPlist(i));
            writeFile(contents / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                      "\"CFBundleName\" = \"基准 " + std::to_string(i) + "\";\n");
            writeFile(contents / "Resources" / "en.lproj" / "InfoPlist.strings",
                      "\"CFBundleName\" = \"Bench " + std::to_string(i) + "\";\n");
            writeFile(contents / "MacOS" / ("Bench " + std::to_string(i)), std::string(64 * 1024, 'x'));
            for (int f = 0; f < kFilesPerBundle - 5; ++f) {
                fs::path folder = contents / "Resources" / ("group" + std::to_string(f % 8));
                writeFile(folder / ("asset" + std::to_string(f) + ".bin"), std::string(512 + 97 * f, 'a'));
            }
            writeFile(contents / "_CodeSignature" / "CodeResources", std::string(2048, 'c'));
        }
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    const fs::path& applications() const { return applications_; }
    const std::vector<std::string>& bundles() const { return bundles_; }

private:
    fs::path root_;
    fs::path applications_;
    std::vector<std::string> bundles_;
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The process list is not what is measured here.
class NoRunningApplications final : public platform::Workspace {
public:
    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() const override { return {}; }
    Expected<void, std::string> openApplication(const fs::path&, bool) const override {
        return unexpected(std::string("not part of the benchmark"));
    }
    Expected<void, std::string> revealItem(const fs::path&) const override {
        return unexpected(std::string("not part of the benchmark"));
    }
};

void BM_ScanInstalledApps(benchmark::State& state) {
    AppScanner scanner(std::vector<fs::path>{fixture().applications()}, std::make_shared<NoRunningApplications>());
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
