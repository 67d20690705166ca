#include "core/catalog/catalog_loader.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/base/system_error_text.hpp"
#include "core/catalog/builtin_catalog.hpp"
#include "core/catalog/github_release_dto.hpp"
#include "core/json/json_document.hpp"
#include "core/platform/file_reading.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The platform's "timeout interval" is an idle limit; the total limit is ours,
// so a server that trickles bytes cannot hold a refresh for ever.
constexpr auto kCatalogIdleTimeout = 12s;
constexpr auto kCatalogTotalTimeout = 60s;
constexpr auto kReleaseIdleTimeout = 8s;
constexpr auto kReleaseTotalTimeout = 30s;
// Dropped releases named in one warning line; the rest are counted.
constexpr std::size_t kDroppedReleasesNamed = 5;

std::string keyOf(const ToolManifest& manifest) { return text::lowercased(manifest.bundleId); }

std::string reasonForErrno(int error) {
    switch (error) {
        case ENOENT:
            return "文件不存在";
        case EACCES:
        case EPERM:
            return "没有读取权限";
        case ENOTDIR:
            return "路径中有一项不是文件夹";
        default:
            return systemErrorText(error);
    }
}

// A catalog file: a regular file of at most `cap` bytes, read without blocking,
// so a FIFO or a device such as /dev/zero cannot hold the load.
Expected<std::string, CatalogError> readCatalogFile(const std::filesystem::path& path, std::size_t cap) {
    auto bytes = platform::readRegularFile(path, cap);
    if (bytes) return std::move(bytes).value();
    std::string reason;
    switch (bytes.error().kind) {
        case platform::FileReadError::Kind::system:
            reason = reasonForErrno(bytes.error().errorNumber);
            break;
        case platform::FileReadError::Kind::notRegularFile:
            reason = "不是普通文件";
            break;
        case platform::FileReadError::Kind::tooLarge:
            reason = "文件超过 " + std::to_string(cap / (1024 * 1024)) + " MiB 上限";
            break;
    }
    return unexpected(CatalogError{CatalogError::Kind::fileUnreadable, path.string(), 0, std::move(reason)});
}

bool isFileAddress(const std::string& address) { return text::lowercased(text::trimmed(address)).starts_with("file:"); }

// Network catalogs may not send the installer to local files.
std::vector<std::string> dropLocalFileReleases(ToolCatalog& catalog) {
    std::vector<std::string> dropped;
    for (auto& tool : catalog.tools) {
        for (auto it = tool.channels.begin(); it != tool.channels.end();) {
            if (isFileAddress(it->second.downloadURL)) {
                dropped.push_back(tool.id + "（" + it->first + "）");
                it = tool.channels.erase(it);
            } else {
                ++it;
            }
        }
    }
    return dropped;
}

std::string droppedReleasesText(const std::vector<std::string>& dropped) {
    std::string list;
    for (std::size_t i = 0; i < dropped.size() && i < kDroppedReleasesNamed; ++i) {
        if (i > 0) list += "、";
        list += dropped[i];
    }
    if (dropped.size() > kDroppedReleasesNamed) list += " 等 " + std::to_string(dropped.size()) + " 个版本";
    return "网络软件源不能使用本地文件下载地址，已忽略：" + list;
}

bool isSuccessStatus(int status) { return status >= 200 && status <= 299; }

struct Answer {
    int status = 0;
    std::string body;  // read only for a success status
};

// One GET whose body is read only after a success status, so an error answer
// is told by its status, however large or slow its body would have been.
Expected<Answer, platform::HttpError> fetchAnswer(platform::HttpClient& client, const platform::HttpRequest& request) {
    Answer answer;
    platform::HttpStreamHandler handler;
    handler.onResponse = [&answer, &request](const platform::HttpResponseHead& head) {
        answer.status = head.status;
        if (!head.isSuccess()) return false;
        // The announced length, within the cap, saves growing the buffer
        // step by step (a compressed length only starts it smaller).
        if (const auto length = head.header("Content-Length")) {
            std::uint64_t announced = 0;
            const auto [end, ec] = std::from_chars(length->data(), length->data() + length->size(), announced);
            if (ec == std::errc() && end == length->data() + length->size()) {
                answer.body.reserve(static_cast<std::size_t>(std::min(announced, request.maxBodyBytes)));
            }
        }
        return true;
    };
    handler.onBody = [&answer](std::string_view chunk) {
        answer.body.append(chunk);
        return true;
    };
    auto head = client.stream(request, handler);
    if (head) {
        answer.status = head->status;
        return answer;
    }
    if (answer.status != 0 && !isSuccessStatus(answer.status)) return answer;  // refused above
    return unexpected(std::move(head).error());
}

CatalogError transportError(const platform::HttpError& error, const std::string& address) {
    return CatalogError{CatalogError::Kind::transport, address, 0, error.description()};
}

}  // namespace

CatalogLoader::CatalogLoader(std::shared_ptr<platform::HttpClient> session, std::string releaseAPIBase)
    : session_(std::move(session)), releaseAPIBase_(std::move(releaseAPIBase)) {}

CatalogLoadResult CatalogLoader::loadCatalogs(const std::vector<CatalogSourceConfig>& sources, bool includeBuiltinSeed,
                                              bool enableGitHubFallback) const {
    CatalogLoadResult result;
    // The fold keeps first-insertion order, so the list is the same on every run.
    std::vector<ToolManifest>& merged = result.manifests;
    std::unordered_map<std::string, std::size_t> positions;

    if (includeBuiltinSeed) {
        for (auto& tool : BuiltinCatalog::makeOfficialSeed().tools) {
            auto key = keyOf(tool);
            if (const auto it = positions.find(key); it != positions.end()) {
                merged[it->second] = std::move(tool);
            } else {
                positions.emplace(std::move(key), merged.size());
                merged.push_back(std::move(tool));
            }
        }
    }

    for (const auto& source : sources) {
        if (!source.isEnabled) continue;
        auto fetched = fetchSource(source.urlString);
        if (!fetched) {
            result.warnings.push_back(source.name + "：" + fetched.error().description());
            continue;
        }
        if (!fetched->droppedReleases.empty()) {
            result.warnings.push_back(source.name + "：" + droppedReleasesText(fetched->droppedReleases));
        }
        // Room for every new manifest at once, rather than doubling the list
        // while the source's own list is still held.
        try {
            merged.reserve(merged.size() + fetched->catalog.tools.size());
        } catch (const std::bad_alloc&) {
            result.warnings.push_back(
                source.name + "：" +
                CatalogError{CatalogError::Kind::outOfMemory, text::trimmed(source.urlString), 0, {}}.description());
            continue;
        }
        for (auto& tool : fetched->catalog.tools) {
            auto key = keyOf(tool);
            if (const auto it = positions.find(key); it != positions.end()) {
                merged[it->second] = merge(merged[it->second], tool);
            } else {
                positions.emplace(std::move(key), merged.size());
                merged.push_back(std::move(tool));
            }
        }
    }

    if (enableGitHubFallback) merged = enrichWithGitHubReleases(std::move(merged));

    // Positions are sorted and the manifests moved once: moving whole
    // manifests at every step of the sort costs more than the comparisons.
    std::vector<std::size_t> order(merged.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&merged](std::size_t a, std::size_t b) {
        return text::localizedStandardCompare(merged[a].name.primary(), merged[b].name.primary()) < 0;
    });
    std::vector<ToolManifest> sorted;
    sorted.reserve(merged.size());
    for (const std::size_t i : order) sorted.push_back(std::move(merged[i]));
    merged = std::move(sorted);
    return result;
}

Expected<ToolCatalog, CatalogError> CatalogLoader::fetchSingleCatalog(const std::string& urlString) const {
    auto fetched = fetchSource(urlString);
    if (!fetched) return unexpected(std::move(fetched).error());
    return std::move(fetched->catalog);
}

Expected<CatalogLoader::FetchedCatalog, CatalogError> CatalogLoader::fetchSource(const std::string& urlString) const {
    try {
        return fetchSourceUnguarded(urlString);
    } catch (const std::bad_alloc&) {
        // Everything the source held is gone with the stack; what is left is
        // enough for its warning.
        return unexpected(CatalogError{CatalogError::Kind::outOfMemory, text::trimmed(urlString), 0, {}});
    }
}

Expected<CatalogLoader::FetchedCatalog, CatalogError> CatalogLoader::fetchSourceUnguarded(
    const std::string& urlString) const {
    const std::string address = text::trimmed(urlString);
    const auto url = platform::parseURL(address);
    if (!url) return unexpected(CatalogError::invalidURL(address));

    std::string bytes;
    const bool overNetwork = url->scheme != "file";
    if (!overNetwork) {
        const auto path = platform::localFilePath(*url);
        if (!path) return unexpected(CatalogError::invalidURL(address));
        auto read = readCatalogFile(*path, kMaxCatalogBytes);
        if (!read) return unexpected(std::move(read).error());
        bytes = std::move(read.value());
    } else {
        if (url->scheme != "https" && url->scheme != "http") return unexpected(CatalogError::invalidURL(address));
        if (!platform::isSecureOrLoopback(*url)) {
            return unexpected(CatalogError{CatalogError::Kind::insecureURL, address, 0, {}});
        }
        platform::HttpRequest request;
        request.url = url->url;
        request.headers = {{"User-Agent", kUserAgent}};
        request.connectTimeout = kCatalogIdleTimeout;
        request.idleTimeout = kCatalogIdleTimeout;
        request.totalTimeout = kCatalogTotalTimeout;
        request.maxBodyBytes = kMaxCatalogBytes;
        auto response = fetchAnswer(*session_, request);
        if (!response) return unexpected(transportError(response.error(), address));
        if (!isSuccessStatus(response->status)) return unexpected(CatalogError::httpStatus(response->status, address));
        bytes = std::move(response->body);
    }

    // Records are built from the parser's events: no tree of the document is
    // ever held beside its text and its records.
    auto catalog = json::decodeDocument<ToolCatalog>(bytes);
    std::string().swap(bytes);
    if (!catalog) {
        return unexpected(CatalogError{CatalogError::Kind::decoding, address, 0, catalog.error().description()});
    }
    FetchedCatalog fetched{std::move(catalog.value()), {}};
    if (overNetwork) fetched.droppedReleases = dropLocalFileReleases(fetched.catalog);
    return fetched;
}

ToolManifest CatalogLoader::merge(const ToolManifest& base, const ToolManifest& override) {
    ToolManifest out = override;
    if (!out.iconSymbol) out.iconSymbol = base.iconSymbol;
    if (out.documentExtensions.empty()) out.documentExtensions = base.documentExtensions;
    if (out.requiredPermissions.empty()) out.requiredPermissions = base.requiredPermissions;
    out.channels = base.channels;
    for (const auto& [name, release] : override.channels) out.channels.insert_or_assign(name, release);
    return out;
}

std::vector<ToolManifest> CatalogLoader::enrichWithGitHubReleases(std::vector<ToolManifest> manifests) const {
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const auto& m = manifests[i];
        if (m.channels.contains("stable") || !m.githubRepo || m.githubRepo->empty()) continue;
        if (!isValidGitHubRepo(*m.githubRepo)) continue;  // never put into an address
        pending.push_back(i);
    }

    // Workers take the next pending manifest until none is left; each writes
    // only its own manifest.
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t k = next++; k < pending.size(); k = next++) {
            ToolManifest& manifest = manifests[pending[k]];
            try {
                auto release = fetchLatestGitHubRelease(*manifest.githubRepo);
                if (release && release->has_value()) manifest.channels.insert_or_assign("stable", **release);
            } catch (...) {
                // Out of memory and the like: this manifest stays as it was.
            }
        }
    };

    // The calling thread is one of the workers, so at most
    // kMaxConcurrentReleaseRequests requests are in flight.
    std::vector<std::thread> helpers;
    helpers.reserve(kMaxConcurrentReleaseRequests);
    const std::size_t helperCount = std::min(pending.size(), kMaxConcurrentReleaseRequests) - (pending.empty() ? 0 : 1);
    for (std::size_t i = 0; i < helperCount; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::exception&) {
            // No thread or no memory for one: the remaining workers take the
            // rest (a throw past the started ones would end the process).
            break;
        }
    }
    work();
    for (auto& helper : helpers) helper.join();
    return manifests;
}

Expected<std::optional<ReleaseChannelInfo>, CatalogError> CatalogLoader::fetchLatestGitHubRelease(
    const std::string& repo) const {
    using NoRelease = std::optional<ReleaseChannelInfo>;
    if (!isValidGitHubRepo(repo)) return NoRelease();
    const std::string address = releaseAPIBase_ + "/repos/" + repo + "/releases/latest";
    const auto url = platform::parseURL(address);
    if (!url) return NoRelease();

    platform::HttpRequest request;
    request.url = url->url;
    request.headers = {{"Accept", "application/vnd.github+json"}, {"User-Agent", kUserAgent}};
    request.connectTimeout = kReleaseIdleTimeout;
    request.idleTimeout = kReleaseIdleTimeout;
    request.totalTimeout = kReleaseTotalTimeout;
    request.maxBodyBytes = kMaxReleaseDocumentBytes;
    auto response = fetchAnswer(*session_, request);
    if (!response) return unexpected(transportError(response.error(), address));
    if (!isSuccessStatus(response->status)) return NoRelease();

    auto document = decodeGitHubRelease(response->body);
    if (!document) {
        return unexpected(CatalogError{CatalogError::Kind::decoding, address, 0, document.error().description()});
    }
    return releaseFromGitHub(*document);
}

}  // namespace orvane
