// Unpacking a zip bundle of 2,000 files (32 MiB) with our extractor, against
// bsdtar unpacking the same archive.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "core/platform/archive/libarchive_extractor.hpp"
#include "core/platform/process/process_runner.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace orvane;

namespace {

// 2,000 files of 16,384 bytes make 32,768,000 unpacked bytes; both benchmarks report throughput
// over that figure, not over the archive's compressed size.
constexpr int kFiles = 2000;
constexpr std::size_t kFileBytes = 16 * 1024;

class Fixture {
public:
    Fixture() {
        // The fixed seed gives the same file contents on every run, so results stay comparable.
        std::mt19937 random(7);
        std::vector<testing::ArchiveEntry> entries;
        entries.push_back(testing::ArchiveEntry::directory("Tool.app"));
        for (int i = 0; i < kFiles; ++i) {
            std::string content(kFileBytes, '\0');
            // Half random bytes, half text: compresses about as an app does.
            for (std::size_t j = 0; j < content.size(); ++j) {
                // Even positions take the low byte of a random number; odd ones cycle through 13
                // letters: j = 1 gives 'b', 25 gives 'z', 27 gives 'b' again.
                content[j] = j % 2 == 0 ? static_cast<char>(random()) : static_cast<char>('a' + j % 26);
            }
            // Integer division puts 100 files in each folder: file 1999 lands in group19.
            entries.push_back(testing::ArchiveEntry::file(
                "Tool.app/Contents/Resources/group" + std::to_string(i / 100) + "/file" + std::to_string(i), content));
        }
        testing::writeZip(archive(), entries);
    }
    fs::path archive() const { return dir_ / "bundle.zip"; }
    // Deletes what the previous call's caller unpacked, since the path is the same each time; a
    // missing folder is no error for remove_all.
    fs::path freshDestination() const {
        fs::path destination = dir_ / "out";
        fs::remove_all(destination);
        fs::create_directories(destination);
        return destination;
    }

private:
    testing::TempDir dir_;
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_LibarchiveExtractor(benchmark::State& state) {
    platform::LibarchiveExtractor extractor;
    for (auto _ : state) {
        state.PauseTiming();
        // The first call to fixture() also builds the archive, so it must stay inside the paused
        // section.
        fs::path destination = fixture().freshDestination();
        state.ResumeTiming();
        auto result = extractor.extractZip(fixture().archive(), destination);
        if (!result) state.SkipWithError(result.error().errorText.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * kFileBytes);
}
BENCHMARK(BM_LibarchiveExtractor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Bsdtar(benchmark::State& state) {
    if (!fs::exists("/usr/bin/bsdtar")) {
        state.SkipWithError("bsdtar is not installed");
        return;
    }
    platform::PosixProcessRunner runner;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path destination = fixture().freshDestination();
        state.ResumeTiming();
        // The time includes starting the process; -C needs an existing folder, which
        // freshDestination has created.
        auto result = runner.run("/usr/bin/bsdtar", {"-xf", fixture().archive().string(), "-C", destination.string()});
        if (!result || !result->succeeded()) state.SkipWithError("bsdtar failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kFiles * kFileBytes);
}
// The unpacking runs in a child process, whose work this thread's CPU time would miss, hence
// wall-clock time.
BENCHMARK(BM_Bsdtar)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
