// Verification of a signed bundle of 2,000 sealed files and a 50 MB Mach-O
// executable, its inspection, and `sha256sum` over the same bytes (the
// executable, Info.plist, the seal and every sealed file); and the installed-app
// scan with signatures, as `status` runs it, over 20 bundles with 50 MB
// executables signed by a certificate chain, beside the same scan over the same
// bundles unsigned. compare_code_signing.sh prints both ratios.

#include <benchmark/benchmark.h>

#include <stdexcept>

#include "core/discovery/app_scanner.hpp"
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
    const fs::path& bundle = fixture().bundle();
    for (auto _ : state) {
        auto result = verifier.verify(bundle);
        if (!result) state.SkipWithError(result.error().c_str());
    }
}
BENCHMARK(BM_VerifyBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InspectBundle(benchmark::State& state) {
    platform::BundleSignatureVerifier verifier;
    const fs::path& bundle = fixture().bundle();
    for (auto _ : state) benchmark::DoNotOptimize(verifier.inspect(bundle));
}
BENCHMARK(BM_InspectBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

// The standard tool hashing the same bytes, as one command.
void BM_Sha256sum(benchmark::State& state) {
    platform::PosixProcessRunner runner;
    const std::vector<std::string>& files = fixture().files();
    for (auto _ : state) {
        auto outcome = runner.run("/usr/bin/sha256sum", files);
        if (!outcome || outcome->exitCode != 0) state.SkipWithError("sha256sum failed");
        benchmark::DoNotOptimize(outcome);
    }
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kScanBundles = 20;

// The same 20 bundles twice, as the home folder's Applications of two homes:
// `signed` (leaf, intermediate and root certificates, a SHA-1 directory with a
// SHA-256 alternate, a sealed resource) and `unsigned`.
void writeScanBundles(const fs::path& root) {
    const testing::TestIdentity rootCA("Bench Root CA");
    const testing::TestIdentity intermediate("Bench Developer CA", &rootCA);
    const testing::TestIdentity leaf("Developer ID Application: Bench (TEAM123456)", &intermediate);
    std::string body(kExecutableBytes, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int b = 0; b < kScanBundles; ++b) {
        const std::string name = "Tool" + std::to_string(b);
        const std::string plist =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
            "<string>com.example." + name + "</string><key>CFBundleExecutable</key><string>" + name +
            "</string></dict></plist>";
        for (const bool sign : {true, false}) {
            fs::path contents = root / (sign ? "signed" : "unsigned") / "Applications" / (name + ".app") / "Contents";
            testing::writeFile(contents / "Info.plist", plist);
            testing::writeFile(contents / "Resources" / "strings.txt", name);
            if (sign) {
                testing::SignRecipe recipe;
                recipe.identifier = "com.example." + name;
                recipe.identity = &leaf;
                recipe.sha1WithAlternate = true;
                testing::signCode(contents, "MacOS/" + name, "Info.plist", {{testing::kCpuArm64, body}}, recipe);
            } else {
                testing::writeFile(contents / "MacOS" / name, testing::machOImage({{testing::kCpuArm64, body}}, nullptr));
            }
        }
    }
}

class ScanFixture {
public:
    ScanFixture() { writeScanBundles(dir_.path()); }

    fs::path signed_() const { return dir_ / "signed" / "Applications"; }
    fs::path unsigned_() const { return dir_ / "unsigned" / "Applications"; }

private:
    testing::TempDir dir_;
};

const ScanFixture& scanFixture() {
    static ScanFixture instance;
    return instance;
}

void scanWithSignatures(benchmark::State& state, const fs::path& folder, CodeSignState expected) {
    AppScanner scanner(std::vector<fs::path>{folder}, nullptr, std::make_shared<platform::BundleSignatureVerifier>());
    const bool check = state.range(0) != 0;
    if (!check) expected = CodeSignState::unknown;
    for (auto _ : state) {
        auto records = scanner.scanInstalledApps(check);
        if (records.size() != kScanBundles || records.front().signState != expected) {
            state.SkipWithError("unexpected scan result");
        }
        benchmark::DoNotOptimize(records);
    }
}

void BM_ScanSignedBundles(benchmark::State& state) {
    scanWithSignatures(state, scanFixture().signed_(), CodeSignState::developerID);
}
// Argument 0: the same scan without reading signatures, to tell the walk of
// the signature's own folder (which the size count includes) from the reading.
BENCHMARK(BM_ScanSignedBundles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanUnsignedBundles(benchmark::State& state) {
    scanWithSignatures(state, scanFixture().unsigned_(), CodeSignState::unsigned_);
}
BENCHMARK(BM_ScanUnsignedBundles)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// "--write-scan-bundles <folder>" writes the scan's two homes there and ends,
// for compare_code_signing.sh to time the real command over them.
int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--write-scan-bundles") {
        writeScanBundles(argv[2]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
