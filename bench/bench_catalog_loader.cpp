// The catalog loader against loopback HTTPS sources:
//   - loading 5 sources of 2,000 manifests each (built-in seed, merge, sort)
//     against fetching and decoding the same bytes alone, and against plain
//     libcurl and nlohmann::json::parse of the same bytes;
//   - the release fallback over 60 repositories whose server answers after
//     100 ms, against the bound ceil(60 / 6) × 100 ms (its "bound_ratio");
//   - the peak memory of loading one catalog file of nearly 16 MiB, and of
//     parsing the same file into a plain nlohmann tree (run each alone: a
//     process's peak only grows).
// The client trusts the system's store plus the test certificate, as a
// user's machine trusts its store, so loading the store costs what it costs
// there. compare_catalog_loader.sh prints the ratios.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "bench_catalog_fixture.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "core/json/json_document.hpp"
#include "support/http/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace orvane;
using bench::benchManifest;
using namespace std::chrono_literals;

constexpr int kSources = 5;
constexpr int kManifestsPerSource = 2000;
constexpr int kRepositories = 60;
constexpr auto kReleaseDelay = 100ms;

constexpr const char* kSystemBundle = "/etc/ssl/certs/ca-certificates.crt";

// The system's bundle followed by the test certificate.
std::filesystem::path systemStorePlus(const testing::TempDir& dir, const std::filesystem::path& extra) {
    const auto path = dir / "trust.pem";
    std::ofstream out(path, std::ios::binary);
    out << std::ifstream(kSystemBundle, std::ios::binary).rdbuf() << "\n"
        << std::ifstream(extra, std::ios::binary).rdbuf();
    return path;
}

struct LoaderBench {
    // Connections stay open between requests, as real servers keep them.
    testing::LoopbackServer server{testing::LoopbackServer::Scheme::https, true};
    testing::TempDir dir;
    std::filesystem::path trustFile = systemStorePlus(dir, server.caFile());
    std::shared_ptr<platform::HttpClient> client =
        std::make_shared<platform::CurlHttpClient>(platform::CurlHttpClient::Options{trustFile});
    CatalogLoader loader{client, server.url("/api")};
    std::vector<CatalogSourceConfig> sources;
    std::vector<ToolManifest> fallbackInput;
    std::int64_t bytesPerLoad = 0;

    LoaderBench() {
        for (int s = 0; s < kSources; ++s) {
            ToolCatalog catalog;
            catalog.sourceId = "bench." + std::to_string(s);
            catalog.name = "Bench " + std::to_string(s);
            catalog.updatedAt = currentTimestamp();
            for (int i = 0; i < kManifestsPerSource; ++i) catalog.tools.push_back(benchManifest(s, i));
            const std::string body = *json::encodeDocument(catalog);
            bytesPerLoad += static_cast<std::int64_t>(body.size());
            const std::string path = "/catalog-" + std::to_string(s) + ".json";
            // Served as it is: a compressing server would charge both sides alike
            // and blur the ratio.
            server.serve(path, body, 200, "application/octet-stream");
            sources.push_back({catalog.sourceId, catalog.name, server.url(path), true, false});
        }

        for (int r = 0; r < kRepositories; ++r) {
            ToolManifest m = benchManifest(9, r);
            m.channels.erase("stable");
            fallbackInput.push_back(m);
            const std::string body = R"({"tag_name":"v2.0.)" + std::to_string(r) +
                                     R"(","body":"- 新版本","published_at":"2025-04-01T12:00:00Z","assets":[{"name":"Tool-arm64.dmg","size":123,"browser_download_url":"https://code.orvane.example/dl/Tool-arm64.dmg"}]})";
            server.serveDelayed("/api/repos/" + *m.githubRepo + "/releases/latest", body, kReleaseDelay);
        }
    }

    static LoaderBench& shared() {
        static LoaderBench bench;
        return bench;
    }
};

void BM_LoadFiveSources(benchmark::State& state) {
    auto& bench = LoaderBench::shared();
    for (auto _ : state) {
        auto result = bench.loader.loadCatalogs(bench.sources, true, false);
        if (!result.warnings.empty() || result.manifests.size() != kSources * kManifestsPerSource + 2) {
            state.SkipWithError("the load did not give every manifest");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerLoad);
}
BENCHMARK(BM_LoadFiveSources)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same requests and the same strict decoding, nothing else.
void BM_FetchAndDecodeOnly(benchmark::State& state) {
    auto& bench = LoaderBench::shared();
    for (auto _ : state) {
        std::size_t tools = 0;
        for (const auto& source : bench.sources) {
            platform::HttpRequest request;
            request.url = source.urlString;
            request.headers = {{"User-Agent", CatalogLoader::kUserAgent}};
            request.maxBodyBytes = CatalogLoader::kMaxCatalogBytes;
            auto response = bench.client->get(request);
            if (!response) {
                state.SkipWithError("fetch failed");
                return;
            }
            auto catalog = json::decodeDocument<ToolCatalog>(response->body);
            if (!catalog) {
                state.SkipWithError("decode failed");
                return;
            }
            tools += catalog->tools.size();
            benchmark::DoNotOptimize(catalog);
        }
        benchmark::DoNotOptimize(tools);
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerLoad);
}
BENCHMARK(BM_FetchAndDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

// The reference: one libcurl handle kept across requests (so its connection,
// session and parsed trust store are reused) and a plain parse of each body.
void BM_PlainCurlAndParse(benchmark::State& state) {
    auto& bench = LoaderBench::shared();
    CURL* easy = curl_easy_init();
    std::string body;
    curl_easy_setopt(easy, CURLOPT_CAINFO, bench.trustFile.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, CatalogLoader::kUserAgent);
    for (auto _ : state) {
        std::size_t tools = 0;
        for (const auto& source : bench.sources) {
            body.clear();
            curl_easy_setopt(easy, CURLOPT_URL, source.urlString.c_str());
            if (curl_easy_perform(easy) != CURLE_OK) {
                state.SkipWithError("fetch failed");
                curl_easy_cleanup(easy);
                return;
            }
            const auto tree = nlohmann::json::parse(body);
            tools += tree.at("tools").size();
            benchmark::DoNotOptimize(tree);
        }
        benchmark::DoNotOptimize(tools);
    }
    curl_easy_cleanup(easy);
    state.SetBytesProcessed(state.iterations() * bench.bytesPerLoad);
}
BENCHMARK(BM_PlainCurlAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bytes alone, for reference.
void BM_FetchOnly(benchmark::State& state) {
    auto& bench = LoaderBench::shared();
    for (auto _ : state) {
        for (const auto& source : bench.sources) {
            platform::HttpRequest request;
            request.url = source.urlString;
            request.maxBodyBytes = CatalogLoader::kMaxCatalogBytes;
            auto response = bench.client->get(request);
            if (!response) {
                state.SkipWithError("fetch failed");
                return;
            }
            benchmark::DoNotOptimize(response);
        }
    }
    state.SetBytesProcessed(state.iterations() * bench.bytesPerLoad);
}
BENCHMARK(BM_FetchOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FallbackSixtyRepositories(benchmark::State& state) {
    auto& bench = LoaderBench::shared();
    constexpr double boundMs =
        double((kRepositories + CatalogLoader::kMaxConcurrentReleaseRequests - 1) /
               CatalogLoader::kMaxConcurrentReleaseRequests) *
        std::chrono::duration<double, std::milli>(kReleaseDelay).count();
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto output = bench.loader.enrichWithGitHubReleases(bench.fallbackInput);
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        for (const auto& m : output) {
            if (!m.channels.contains("stable")) {
                state.SkipWithError("a repository gave no release");
                return;
            }
        }
        benchmark::DoNotOptimize(output);
    }
    state.counters["bound_ms"] = boundMs;
    state.counters["bound_ratio"] = totalMs / double(state.iterations()) / boundMs;
}
BENCHMARK(BM_FallbackSixtyRepositories)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// One catalog file just under the 16 MiB cap. Gives the number of tools.
int writeSixteenMiBCatalog(const std::filesystem::path& path) {
    return bench::writeCatalogFile(path, CatalogLoader::kMaxCatalogBytes);
}

void BM_PeakMemorySixteenMiBFile(benchmark::State& state) {
    testing::TempDir dir;
    const auto path = dir / "catalog.json";
    const int tools = writeSixteenMiBCatalog(path);
    const CatalogLoader loader(std::make_shared<platform::CurlHttpClient>());
    const double before = peakMiB();
    for (auto _ : state) {
        auto result = loader.loadCatalogs({{"big", "Big", "file://" + path.string(), true, false}}, false, false);
        if (!result.warnings.empty() || result.manifests.size() != static_cast<std::size_t>(tools)) {
            state.SkipWithError("the big catalog did not load");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_before_MiB"] = before;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_PeakMemorySixteenMiBFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The reference: the same file read whole and parsed into a plain nlohmann
// tree, with no record built (run it alone, too).
void BM_PeakMemoryPlainParseSixteenMiBFile(benchmark::State& state) {
    testing::TempDir dir;
    const auto path = dir / "catalog.json";
    const int tools = writeSixteenMiBCatalog(path);
    const double before = peakMiB();
    for (auto _ : state) {
        std::string bytes(std::filesystem::file_size(path), '\0');
        std::ifstream(path, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const auto tree = nlohmann::json::parse(bytes);
        if (tree.at("tools").size() != static_cast<std::size_t>(tools)) {
            state.SkipWithError("the big catalog did not parse");
            return;
        }
        benchmark::DoNotOptimize(tree);
    }
    state.counters["file_MiB"] = double(std::filesystem::file_size(path)) / (1024.0 * 1024.0);
    state.counters["peak_before_MiB"] = before;
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(BM_PeakMemoryPlainParseSixteenMiBFile)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
