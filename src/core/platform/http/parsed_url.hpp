#pragma once
// Absolute addresses as libcurl reads them. The HTTP client and the catalog
// loader both judge an address by these parts, so what they check is exactly
// what libcurl will connect to (libcurl normalises numeric IPv4 forms such as
// "2130706433" to "127.0.0.1" before anything looks at the host).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

struct ParsedURL {
    std::string url;     // normalised absolute form, as handed to libcurl
    std::string scheme;  // lower-case
    std::string host;    // lower-case; an IPv6 literal keeps its brackets ("[::1]"); empty for most file URLs
    std::optional<std::uint16_t> port;  // only when the text names one
    std::string path;                   // still percent-encoded

    friend bool operator==(const ParsedURL&, const ParsedURL&) = default;
};

// Parses an absolute address of any scheme and normalises it until reading
// the normalised form again gives the same parts, so the host judged is the
// host a later reader (the client, libcurl) sees. A blank after the authority
// is read as "%20" (catalog and download addresses alike). A text without a
// scheme, with a NUL byte or control characters, with a blank before the
// path, an authority holding characters RFC 3986 does not allow there (a
// backslash, a second "@", a stray bracket, a byte above ASCII before the
// "@"), an IPv6 zone id, that libcurl
// rejects or whose normal form does not settle gives nullopt. Nothing is
// trimmed.
std::optional<ParsedURL> parseURL(std::string_view text);

// "localhost", 127.0.0.0/8, ::1 and the IPv4-mapped 127.0.0.0/8 (with or
// without brackets). Host names are not resolved: anything else, "localhost."
// included (libcurl leaves that one to the system resolver), is not loopback.
bool isLoopbackHost(std::string_view host);

// https anywhere, or plain http to a loopback host: the addresses this system
// sends requests to.
bool isSecureOrLoopback(const ParsedURL& url);

// The local path of a "file:" address ("file:///a/b", "file://localhost/a/b"),
// percent-decoded. Nullopt for any other scheme, another host, or a path that
// decodes to a NUL byte.
std::optional<std::filesystem::path> localFilePath(const ParsedURL& url);

}  // namespace orvane::platform
