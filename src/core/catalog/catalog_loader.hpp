#pragma once
// Turns the user's catalog sources into one list of tool manifests: the
// built-in catalog, then every enabled source in order (a remote document or a
// local file), folded by lower-cased bundle identifier, optionally completed
// from the release service, sorted by display name. A source that fails is
// one warning line ("<name>：<description>"); loading itself never fails.
// Running out of memory while a source is fetched or read is that source's
// failure too: the others still load.
//
// The loader keeps nothing but its HTTP client and the release API's base, so
// one value may serve concurrent loads from any threads. Every call blocks its
// calling thread; sources are fetched one after another, and only the release
// fallback fans out, on threads of its own (at most six requests at once).
//
// What it refuses, whatever a source says:
//   - addresses other than https, http to a loopback host, and file;
//   - bodies over 16 MiB (catalogs) or 4 MiB (release documents), after
//     decoding; file sources that are not regular files or exceed the cap;
//   - "file:" download addresses in a catalog fetched over the network (the
//     release is dropped and the source's warning line says so);
//   - release requests for repository texts that are not a plain owner/name,
//     and release assets whose address is not https.
// Where several orders would do (the fold, the fallback's completions), the
// order of the input is kept, so equal inputs always give equal lists.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/expected.hpp"
#include "core/base/product_config.hpp"
#include "core/catalog/catalog_error.hpp"
#include "core/models/catalog.hpp"
#include "core/models/preferences.hpp"
#include "core/platform/http/curl_http_client.hpp"

namespace orvane {

struct CatalogLoadResult {
    std::vector<ToolManifest> manifests;  // merged, sorted by display name
    std::vector<std::string> warnings;    // in source order
};

class CatalogLoader {
public:
    static constexpr std::uint64_t kMaxCatalogBytes = 16ull * 1024 * 1024;
    static constexpr std::uint64_t kMaxReleaseDocumentBytes = 4ull * 1024 * 1024;
    static constexpr std::size_t kMaxConcurrentReleaseRequests = 6;
    static constexpr const char* kUserAgent = "OrvaneTools/0.1";

    // `session` carries every request of the loader; `releaseAPIBase` is the
    // root of the release service (tests point it at a loopback server).
    explicit CatalogLoader(std::shared_ptr<platform::HttpClient> session = platform::sharedHttpClient(),
                           std::string releaseAPIBase = config::kReleaseAPIBase);

    CatalogLoadResult loadCatalogs(const std::vector<CatalogSourceConfig>& sources, bool includeBuiltinSeed,
                                   bool enableGitHubFallback) const;

    // One source address (trimmed first): its decoded catalog, with the
    // releases a network catalog may not carry already dropped.
    Expected<ToolCatalog, CatalogError> fetchSingleCatalog(const std::string& urlString) const;

    // Two manifests of one key: the override, field by field, except that an
    // absent iconSymbol and empty extension or permission lists keep the base's,
    // and channels are the base's with the override's put over them.
    static ToolManifest merge(const ToolManifest& base, const ToolManifest& override);

    // Each manifest without a "stable" channel that names a valid repository
    // gets the latest release as "stable" when the service has a suitable one.
    // Same manifests, same order; every failure leaves its manifest as it was.
    std::vector<ToolManifest> enrichWithGitHubReleases(std::vector<ToolManifest> manifests) const;

    // The latest release of `repo` ("owner/name") as a stable release. None for
    // an invalid repository text, an answer outside 200-299 (404 when nothing is
    // published, 403 when rate-limited) or a release without a suitable asset;
    // an error for a failed request or a document that does not decode.
    Expected<std::optional<ReleaseChannelInfo>, CatalogError> fetchLatestGitHubRelease(const std::string& repo) const;

    const std::shared_ptr<platform::HttpClient>& session() const { return session_; }

private:
    struct FetchedCatalog {
        ToolCatalog catalog;
        std::vector<std::string> droppedReleases;  // "<tool id>（<channel>）"
    };
    Expected<FetchedCatalog, CatalogError> fetchSource(const std::string& urlString) const;
    Expected<FetchedCatalog, CatalogError> fetchSourceUnguarded(const std::string& urlString) const;

    std::shared_ptr<platform::HttpClient> session_;
    std::string releaseAPIBase_;
};

}  // namespace orvane
