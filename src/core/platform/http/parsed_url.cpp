#include "core/platform/http/parsed_url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>
#include <utility>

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

bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(unsigned char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(unsigned char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelimiter(unsigned char c) {
    return std::string_view("!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// RFC 3986's scheme: a letter, then letters, digits, "+", "-" or ".".
bool isScheme(std::string_view text) {
    if (text.empty() || !isAsciiLetter(static_cast<unsigned char>(text[0]))) return false;
    for (unsigned char c : text) {
        if (!isAsciiLetter(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// Where the authority of "scheme://authority..." lies in `text`; nullopt when
// the text has no scheme followed by "//".
std::optional<std::pair<std::size_t, std::size_t>> authoritySpan(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !isScheme(text.substr(0, colon))) return std::nullopt;
    if (text.substr(colon + 1, 2) != "//") return std::nullopt;
    const std::size_t start = colon + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
    return std::make_pair(start, end);
}

// RFC 3986's characters, part by part: userinfo and a registered name take
// unreserved characters, percent-encodings and sub-delimiters (the userinfo
// also ":"); an IP literal stands in brackets; a port is digits. Bytes above
// ASCII are let through in a registered name only, as internationalised names
// write them; no name form covers the userinfo, where they would be passed on
// raw. Anything else (a backslash, a second "@", a stray bracket) is read
// differently by different readers.
bool authorityIsWellFormed(std::string_view authority) {
    auto plainRun = [](std::string_view part, bool isUserInfo) {
        for (std::size_t i = 0; i < part.size(); ++i) {
            const auto c = static_cast<unsigned char>(part[i]);
            if (c == '%') {
                if (i + 2 >= part.size() || !isHexDigit(static_cast<unsigned char>(part[i + 1])) ||
                    !isHexDigit(static_cast<unsigned char>(part[i + 2]))) {
                    return false;
                }
                i += 2;
            } else if (!(isUnreserved(c) || isSubDelimiter(c) || (isUserInfo ? c == ':' : c >= 0x80))) {
                return false;
            }
        }
        return true;
    };
    std::string_view host = authority;
    if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
        if (!plainRun(authority.substr(0, at), true)) return false;
        host = authority.substr(at + 1);
    }
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        for (unsigned char c : host.substr(1, close - 1)) {
            // IPv6 and IPvFuture; a zone id ("%25") is judged after parsing.
            if (!(isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '%')) return false;
        }
        std::string_view after = host.substr(close + 1);
        if (!after.empty() && after.front() != ':') return false;
        port = after;
    } else {
        const std::size_t colon = host.find(':');
        if (!plainRun(host.substr(0, colon), false)) return false;
        if (colon != std::string_view::npos) port = host.substr(colon);
    }
    if (!port.empty()) {
        for (unsigned char c : port.substr(1)) {
            if (!isDigit(c)) return false;
        }
    }
    return true;
}

}  // namespace

namespace {

// One pass of libcurl's parser over `text`.
std::optional<ParsedURL> parseOnce(const std::string& text) {
    if (auto span = authoritySpan(text);
        span && !authorityIsWellFormed(std::string_view(text).substr(span->first, span->second - span->first))) {
        return std::nullopt;
    }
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
    // libcurl also takes schemes RFC 3986 does not ("4:/x" becomes "4://x"),
    // and their authority would escape the checks above.
    if (!isScheme(*scheme)) return std::nullopt;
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
    // Control characters (tabs and line breaks too) are refused outright.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;

    // Users name folders with blanks ("My Tools") and paste such paths and
    // addresses as they are: a blank after the authority stands for "%20".
    // In the scheme or the authority it is no part of any address.
    const auto span = authoritySpan(text);
    const std::size_t blanksFrom = span ? span->second : 0;
    if (text.substr(0, blanksFrom).find(' ') != std::string_view::npos) return std::nullopt;
    std::string encoded;
    encoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ' && i >= blanksFrom) {
            encoded += "%20";
        } else {
            encoded += text[i];
        }
    }

    auto parsed = parseOnce(encoded);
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
