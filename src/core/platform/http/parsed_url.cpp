#include "core/platform/http/parsed_url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace orvane::platform {
namespace {

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string result(value);
    curl_free(value);
    return result;
}

std::string asciiLowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool isLoopbackIPv4(const in_addr& address) { return (ntohl(address.s_addr) >> 24) == 127; }

}  // namespace

namespace {

// One pass of libcurl's parser over `text`.
std::optional<ParsedURL> parseOnce(const std::string& text) {
    UrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    // A zone id ("[::1%25eth0]") may hold any text, which one reader takes as
    // part of the host and another does not.
    if (part(handle.get(), CURLUPART_ZONEID)) return std::nullopt;

    ParsedURL parsed;
    auto url = part(handle.get(), CURLUPART_URL);
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    if (!url || !scheme) return std::nullopt;
    parsed.url = std::move(*url);
    parsed.scheme = asciiLowercased(std::move(*scheme));
    parsed.host = asciiLowercased(part(handle.get(), CURLUPART_HOST).value_or(""));
    if (auto port = part(handle.get(), CURLUPART_PORT)) {
        // libcurl has already checked the range (0-65535).
        parsed.port = static_cast<std::uint16_t>(std::stoul(*port));
    }
    parsed.path = part(handle.get(), CURLUPART_PATH).value_or("");
    if (parsed.scheme == "file") {
        // libcurl writes the root folder's address as "file://(nil)"; a local
        // file's address is the path after "file://".
        parsed.url = "file://" + parsed.path;
        if (auto fragment = part(handle.get(), CURLUPART_FRAGMENT)) parsed.url += "#" + *fragment;
    }
    return parsed;
}

// Normalising is not idempotent ("https://2%2e706433/" becomes
// "https://2.706433/", which is then read as 2.10.199.129), and whoever gets
// the address reads it again; three passes settle every form seen.
constexpr int kMaxNormalisingPasses = 4;

}  // namespace

std::optional<ParsedURL> parseURL(std::string_view text) {
    // libcurl reads C strings: a NUL would silently cut the address short.
    // Control characters and blanks are refused outright rather than encoded.
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7f) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;

    auto parsed = parseOnce(std::string(text));
    for (int pass = 1; parsed && pass < kMaxNormalisingPasses; ++pass) {
        auto again = parseOnce(parsed->url);
        if (again && *again == *parsed) return parsed;
        parsed = std::move(again);
    }
    return std::nullopt;  // refused, or still changing
}

bool isLoopbackHost(std::string_view host) {
    std::string name = asciiLowercased(std::string(host));
    // libcurl answers "localhost" itself; "localhost." would go to the resolver.
    if (name == "localhost") return true;
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);

    in_addr v4{};
    if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return isLoopbackIPv4(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&v6)) {
            in_addr mapped{};
            std::copy(v6.s6_addr + 12, v6.s6_addr + 16, reinterpret_cast<unsigned char*>(&mapped.s_addr));
            return isLoopbackIPv4(mapped);
        }
    }
    return false;
}

bool isSecureOrLoopback(const ParsedURL& url) {
    if (url.scheme == "https") return true;
    return url.scheme == "http" && isLoopbackHost(url.host);
}

std::optional<std::filesystem::path> localFilePath(const ParsedURL& url) {
    if (url.scheme != "file") return std::nullopt;
    if (!url.host.empty() && url.host != "localhost") return std::nullopt;
    UrlHandle handle(curl_url());
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, url.url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto decoded = part(handle.get(), CURLUPART_PATH, CURLU_URLDECODE);
    if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) return std::nullopt;
    return std::filesystem::path(*decoded);
}

}  // namespace orvane::platform
