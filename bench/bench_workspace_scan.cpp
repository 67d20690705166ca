// The developer-mode workspace scan over 30 projects that are git repositories,
// a shell loop running the same four git queries in each of them, and the
// scan's text readers. compare_workspace_scan.sh prints the scan-to-loop ratio.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <fstream>
#include <stdexcept>

#include "bench_fixtures.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/devengine/script_patterns.hpp"
#include "core/devengine/text_lines.hpp"
#include "core/platform/process/process_runner.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using bench::writeFile;

constexpr int kProjects = 30;

// Runs one git command for the fixture and throws if it cannot be run or fails, so no benchmark
// measures a half-built workspace. The fixed identity lets the commit succeed on a machine with
// none set, and the two GIT_CONFIG variables keep the user's and the system's git settings from
// changing the repositories.
void git(const fs::path& folder, const std::vector<std::string>& arguments) {
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    options.environment = {{"GIT_AUTHOR_NAME", "Bench"},        {"GIT_AUTHOR_EMAIL", "bench@example.invalid"},
                           {"GIT_COMMITTER_NAME", "Bench"},     {"GIT_COMMITTER_EMAIL", "bench@example.invalid"},
                           {"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
    auto outcome = platform::PosixProcessRunner().run("/usr/bin/git", arguments, options);
    if (!outcome || !outcome->succeeded()) throw std::runtime_error("git failed while building the fixture");
}

// A workspace of 30 projects, each a repository with one commit, an origin, a
// changed file and two untracked ones; removed at the end of the run.
class Fixture {
public:
    Fixture() : workspace_(folder_.path() / "workspace") {
        for (int i = 0; i < kProjects; ++i) {
            std::string name = "Project" + std::to_string(i);
            fs::path project = workspace_ / name;
            writeFile(project / "Package.swift", "// swift-tools-version:5.9\n");
            // The script carries a version default and a bundle id in its text; Project3 has 1.3.0
            // and com.example.Project3.
            writeFile(project / "scripts" / "build-app.sh",
                      "#!/bin/bash\nVERSION=\"${VERSION:-1." + std::to_string(i) +
                          ".0}\"\n<key>CFBundleIdentifier</key><string>com.example." + name + "</string>\n");
            writeFile(project / "README.md", "# " + name + "\n\nA project of the benchmark workspace.\n");
            for (int f = 0; f < 20; ++f) writeFile(project / "Sources" / ("File" + std::to_string(f) + ".swift"), "//\n");
            git(project, {"init", "-q", "-b", "main"});
            git(project, {"add", "-A"});
            git(project, {"commit", "-q", "-m", "Initial commit"});
            // This records the address in the repository's configuration and contacts no server.
            git(project, {"remote", "add", "origin", "https://code.example/bench/" + name + ".git"});
            // These writes must follow the commit. One changed tracked file and two untracked ones
            // make three lines of git status, the dirty count of 3 that BM_ScanWorkspaces expects.
            writeFile(project / "Sources" / "File0.swift", "// changed\n");
            writeFile(project / "untracked-a.txt", "");
            writeFile(project / "untracked-b.txt", "");
        }
    }
    const fs::path& workspace() const { return workspace_; }

private:
    // Must stay above workspace_, whose initial value is taken from it: members are initialised in
    // the order of declaration.
    bench::TempFolder folder_;
    fs::path workspace_;
};

// Built on first use and shared, so a benchmark that alters the workspace has to put it back.
const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_ScanWorkspaces(benchmark::State& state) {
    LocalWorkspaceEngine engine;
    const std::vector<std::string> paths{fixture().workspace().string()};
    for (auto _ : state) {
        auto projects = engine.scanWorkspaces(paths);
        // The size is tested first, so front() is not reached on an empty result.
        if (projects.size() != kProjects || projects.front().gitDirtyCount != 3) {
            state.SkipWithError("unexpected scan result");
        }
        benchmark::DoNotOptimize(projects);
    }
    state.counters["projects"] = kProjects;
}
BENCHMARK(BM_ScanWorkspaces)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same four queries from a shell, one project after another, output collected.
void BM_ShellGitLoop(benchmark::State& state) {
    platform::PosixProcessRunner runner;
    // GIT_OPTIONAL_LOCKS=0 keeps git status from writing a refreshed index back, so a pass leaves
    // the repositories as they were. The loop does not return to its starting folder, so the
    // workspace path has to be absolute for the second cd to work.
    const std::string loop =
        "export GIT_OPTIONAL_LOCKS=0; for d in \"$1\"/*/; do cd \"$d\" || exit 1; "
        "git rev-parse --abbrev-ref HEAD; git status --porcelain; git log -1 --pretty='%h %s'; "
        "git remote get-url origin; done";
    // With bash -c, the argument after the script becomes $0, so "bash" fills that place and the
    // workspace arrives as $1.
    const std::vector<std::string> arguments{"-c", loop, "bash", fixture().workspace().string()};
    for (auto _ : state) {
        auto outcome = runner.run("/bin/bash", arguments);
        if (!outcome || outcome->exitCode != 0) state.SkipWithError("the shell loop failed");
        benchmark::DoNotOptimize(outcome);
    }
}
// Wall time, because the work happens in child processes, whose CPU time is not counted as this
// process's own.
BENCHMARK(BM_ShellGitLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// One project's files without its git queries.
void BM_InspectProjectFilesOnly(benchmark::State& state) {
    fs::path project = fixture().workspace() / "Project0";
    fs::path hidden = fixture().workspace() / "no-git";
    if (!fs::exists(hidden)) fs::copy(project, hidden, fs::copy_options::recursive);
    // Taken from the copy, so the repository of Project0 stays whole for the other benchmarks.
    fs::remove_all(hidden / ".git");
    LocalWorkspaceEngine engine;
    for (auto _ : state) benchmark::DoNotOptimize(engine.inspectProjectDirectory(hidden));
    // The copy lies inside the shared workspace, where the shell loop would enter it as a 31st
    // folder.
    fs::remove_all(hidden);
}
BENCHMARK(BM_InspectProjectFilesOnly)->Unit(benchmark::kMicrosecond);

// The three script patterns over a large script that mostly does not match.
void BM_ScriptPatterns(benchmark::State& state) {
    std::string script;
    while (script.size() < 1024 * 1024) {
        script += "echo \"step " + std::to_string(script.size()) + "\" && cp build/out dist/ && VERSION=$V\n";
    }
    // The texts being sought come after at least 1 MiB of filler. The filler holds near misses:
    // VERSION=$V has no default, and "dist/ " names no app.
    script += "VERSION=\"${VERSION:-2.3.4}\"\ncp -R x dist/Tool.app\n<key>CFBundleName</key><string>Tool</string>\n";
    for (auto _ : state) {
        benchmark::DoNotOptimize(devengine::matchVersionDefault(script));
        benchmark::DoNotOptimize(devengine::matchDistAppName(script));
        benchmark::DoNotOptimize(LocalWorkspaceEngine::extractPlistString("CFBundleName", script));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(script.size()));
}
BENCHMARK(BM_ScriptPatterns)->Unit(benchmark::kMillisecond);

// Build output through the line splitter in pipe-sized chunks.
void BM_OutputLineSplitter(benchmark::State& state) {
    std::string output;
    while (output.size() < 4 * 1024 * 1024) output += "Compiling Sources/Module/File.swift (编译中) ...\n";
    std::size_t lines = 0;
    for (auto _ : state) {
        devengine::OutputLineSplitter splitter([&](std::string line) { lines += line.size() > 0; });
        for (std::size_t at = 0; at < output.size(); at += 65536) splitter.feed(std::string_view(output).substr(at, 65536));
        splitter.finish();
    }
    // The count runs on over all iterations and serves to keep the callback's work from being
    // optimised away.
    benchmark::DoNotOptimize(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(output.size()));
}
BENCHMARK(BM_OutputLineSplitter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
