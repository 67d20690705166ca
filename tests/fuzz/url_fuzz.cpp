// Addresses from catalogs, preferences and release documents: the normal form
// is settled (parsing it again gives the same parts, so the host judged is the
// host libcurl will see), carries no blank or control character, and the
// host decision and the local-file reading agree on both readings, and the
// user information holds ASCII only.
#include "core/platform/http/parsed_url.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::parseURL(fuzz::bytesOf(data, size));
    if (!parsed) return 0;
    for (unsigned char c : parsed->url) FUZZ_CHECK(c > 0x20 && c != 0x7F);
    for (unsigned char c : parsed->host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    for (unsigned char c : parsed->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    // User information is ASCII: no reader agrees on what a raw byte above it means there.
    if (parsed->url.compare(parsed->scheme.size(), 3, "://") == 0) {
        const std::size_t start = parsed->scheme.size() + 3;
        const std::string authority = parsed->url.substr(start, parsed->url.find_first_of("/?#", start) - start);
        if (const auto at = authority.rfind('@'); at != std::string::npos) {
            for (unsigned char c : authority.substr(0, at)) FUZZ_CHECK(c < 0x80);
        }
    }

    auto again = platform::parseURL(parsed->url);
    FUZZ_CHECK(bool(again));
    FUZZ_CHECK(*again == *parsed);
    FUZZ_CHECK(platform::isSecureOrLoopback(*again) == platform::isSecureOrLoopback(*parsed));
    FUZZ_CHECK(platform::isLoopbackHost(again->host) == platform::isLoopbackHost(parsed->host));
    if (platform::isSecureOrLoopback(*parsed)) {
        FUZZ_CHECK(parsed->scheme == "https" || (parsed->scheme == "http" && platform::isLoopbackHost(parsed->host)));
    }
    auto file = platform::localFilePath(*parsed);
    FUZZ_CHECK(file == platform::localFilePath(*again));
    if (file) {
        FUZZ_CHECK(parsed->scheme == "file");
        FUZZ_CHECK(file->string().find('\0') == std::string::npos);
    }
    return 0;
}
