// Addresses from catalogs, preferences and release documents: the normal form
// is settled (parsing it again gives the same parts, so the host judged is the
// host libcurl will see), carries no blank or control character, and the
// host decision and the local-file reading agree on both readings.
#include "core/platform/http/parsed_url.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = platform::parseURL(fuzz::bytesOf(data, size));
    if (!parsed) return 0;
    for (unsigned char c : parsed->url) FUZZ_CHECK(c > 0x20 && c != 0x7F);
    for (unsigned char c : parsed->host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    for (unsigned char c : parsed->scheme) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));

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
