// Peak memory of `orvane update --all` in a home whose audit log has grown to
// 54 MB (a log written by another program, or before the cap was kept), beside
// the same command with a log of one entry; and of `orvane list --remote`
// with one file source of a catalog just under 16 MiB. The command runs as a child
// process, so each peak is its own: the child's maximum resident size as
// wait4 reports it. The program is ORVANE_BIN, else the `orvane` built beside
// this benchmark. compare_documents.sh prints the figures.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_catalog_fixture.hpp"
#include "bench_fixtures.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "core/json/json_document.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/preferences.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr std::uintmax_t kAuditLogBytes = 54'000'000;

fs::path orvaneProgram() {
    if (const char* given = std::getenv("ORVANE_BIN")) return given;
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "cli" / "orvane";
}

// A data directory without remote sources, whose audit log holds entries of
// the stored form until it reaches `bytes`.
void writeHome(const fs::path& home, std::uintmax_t bytes) {
    const fs::path data = home / ".local" / "share" / "OrvaneTools";
    bench::writeFile(data / "preferences.json", R"({"sources": [], "enableGitHubReleaseFallback": false})");
    std::ofstream out(data / "audit-log.json", std::ios::binary | std::ios::trunc);
    out << "[\n";
    std::uintmax_t written = 2;
    for (int i = 0;; ++i) {
        const AuditEntry entry{"00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                               Timestamp{std::chrono::seconds{1740816000 + i}},
                               "install",
                               "tool-" + std::to_string(i % 50),
                               "已安装 工具 " + std::to_string(i % 50) + " 1.2." + std::to_string(i % 9),
                               i % 7 != 0};
        const std::string text = json::encodeDocument(entry).value();
        if (i > 0) out << ",\n";
        out << text;
        written += text.size() + 2;
        if (written >= bytes) break;
    }
    out << "\n]";
}

// Runs `orvane <arguments>` in `home` and gives the child's peak in KiB.
long peakOfCommand(const fs::path& home, std::vector<std::string> arguments) {
    const std::string program = orvaneProgram().string();
    std::vector<std::string> env{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / ".local" / "share").string(),
                                 "LANG=C.UTF-8"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return usage.ru_maxrss;
}

void runUpdate(benchmark::State& state, std::uintmax_t logBytes) {
    bench::TempFolder folder;
    const fs::path home = folder.path() / "home";
    writeHome(home, logBytes);
    const fs::path log = home / ".local" / "share" / "OrvaneTools" / "audit-log.json";
    const double fileMB = double(fs::file_size(log)) / 1e6;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writeHome(home, logBytes);  // each run starts from the same long log
        state.ResumeTiming();
        peak = peakOfCommand(home, {"update", "--all"});
        if (peak < 0) {
            state.SkipWithError(("`" + orvaneProgram().string() + " update --all` failed").c_str());
            return;
        }
    }
    const double peakMB = double(peak) * 1024.0 / 1e6;
    state.counters["log_MB"] = fileMB;
    state.counters["peak_MB"] = peakMB;
    state.counters["peak_per_log"] = peakMB / fileMB;
}

void BM_UpdateAllWith54MBAuditLog(benchmark::State& state) { runUpdate(state, kAuditLogBytes); }
BENCHMARK(BM_UpdateAllWith54MBAuditLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_UpdateAllWithOneEntryLog(benchmark::State& state) { runUpdate(state, 1); }
BENCHMARK(BM_UpdateAllWithOneEntryLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// `orvane list --remote` with one file source: a valid catalog of lean
// manifests (the most tools to the byte) just under the loader's 16 MiB cap.
void BM_ListRemoteSixteenMiBCatalog(benchmark::State& state) {
    bench::TempFolder folder;
    const fs::path home = folder.path() / "home";
    const fs::path catalog = folder.path() / "catalog.json";
    const int tools = bench::writeCatalogFile(catalog, CatalogLoader::kMaxCatalogBytes, bench::CatalogShape::lean);
    AppPreferences preferences;
    preferences.sources = {{"big", "Big", "file://" + catalog.string(), true, false}};
    preferences.enableGitHubReleaseFallback = false;
    bench::writeFile(home / ".local" / "share" / "OrvaneTools" / "preferences.json",
                     json::encodeDocument(preferences).value());
    long peak = 0;
    for (auto _ : state) {
        peak = peakOfCommand(home, {"list", "--remote"});
        if (peak < 0) {
            state.SkipWithError(("`" + orvaneProgram().string() + " list --remote` failed").c_str());
            return;
        }
    }
    state.counters["file_MiB"] = double(fs::file_size(catalog)) / (1024.0 * 1024.0);
    state.counters["tools"] = tools;
    state.counters["peak_MiB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_ListRemoteSixteenMiBCatalog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
