// Verification of a signed bundle of 2,000 sealed files and a 50 MB Mach-O
// executable, its inspection, and `sha256sum` over the same bytes (the
// executable, Info.plist, the seal and every sealed file).
// compare_code_signing.sh prints the verify-to-sha256sum ratio.

#include <benchmark/benchmark.h>

#include <stdexcept>

#include "core/platform/codesign/bundle_signature_verifier.hpp"
#include "core/platform/process/process_runner.hpp"
#include "support/code_signature_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using namespace orvane;

constexpr int kFiles = 2000;
constexpr std::size_t kExecutableBytes = 50 * 1024 * 1024;

class Fixture {
public:
    Fixture() {
        bundle_ = dir_ / "Bench.app";
        fs::path contents = bundle_ / "Contents";
        testing::writeFile(contents / "Info.plist",
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                           "<string>com.example.bench</string><key>CFBundleExecutable</key><string>Bench</string>"
                           "</dict></plist>");
        for (int f = 0; f < kFiles; ++f) {
            fs::path file = contents / "Resources" / ("group" + std::to_string(f % 20)) / ("asset" + std::to_string(f));
            testing::writeFile(file, std::string(512 + 37 * (f % 200), static_cast<char>('a' + f % 26)));
            files_.push_back(file.string());
        }
        std::string body(kExecutableBytes, '\0');
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 13);
        testing::SignRecipe recipe;
        recipe.identifier = "com.example.bench";
        testing::signCode(contents, "MacOS/Bench", "Info.plist", {{testing::kCpuArm64, body}}, recipe);
        files_.push_back((contents / "MacOS" / "Bench").string());
        files_.push_back((contents / "Info.plist").string());
        files_.push_back((contents / "_CodeSignature" / "CodeResources").string());
        if (!platform::BundleSignatureVerifier().verify(bundle_)) throw std::runtime_error("fixture does not verify");
    }

    const fs::path& bundle() const { return bundle_; }
    const std::vector<std::string>& files() const { return files_; }

private:
    testing::TempDir dir_;
    fs::path bundle_;
    std::vector<std::string> files_;
};

const Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_VerifyBundle(benchmark::State& state) {
    platform::BundleSignatureVerifier verifier;
    for (auto _ : state) {
        auto result = verifier.verify(fixture().bundle());
        if (!result) state.SkipWithError(result.error().c_str());
    }
}
BENCHMARK(BM_VerifyBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InspectBundle(benchmark::State& state) {
    platform::BundleSignatureVerifier verifier;
    for (auto _ : state) benchmark::DoNotOptimize(verifier.inspect(fixture().bundle()));
}
BENCHMARK(BM_InspectBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The standard tool hashing the same bytes, as one command.
void BM_Sha256sum(benchmark::State& state) {
    platform::PosixProcessRunner runner;
    for (auto _ : state) {
        auto outcome = runner.run("/usr/bin/sha256sum", fixture().files());
        if (!outcome || outcome->exitCode != 0) state.SkipWithError("sha256sum failed");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
