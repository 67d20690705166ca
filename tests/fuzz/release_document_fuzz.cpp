// The release service's latest-release document: decoding is deterministic,
// an address of a release made from it is https and names one of its assets,
// and that release survives the catalog's own encode and decode.
#include "core/catalog/github_release_dto.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "round_trip.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    auto first = decodeGitHubRelease(bytes);
    auto second = decodeGitHubRelease(bytes);
    FUZZ_CHECK(bool(first) == bool(second));
    if (!first) return 0;
    FUZZ_CHECK(*first == *second);

    const AssetDTO* chosen = chooseAsset(first->assets);
    auto release = releaseFromGitHub(*first);
    FUZZ_CHECK(bool(release) == (chosen != nullptr));
    if (!release) return 0;
    FUZZ_CHECK(release->downloadURL == chosen->browserDownloadURL);
    auto url = platform::parseURL(release->downloadURL);
    FUZZ_CHECK(bool(url) && url->scheme == "https");

    auto encoded = json::encodeDocument(*release);
    FUZZ_CHECK(bool(encoded));
    auto decoded = json::decodeDocument<ReleaseChannelInfo>(*encoded);
    FUZZ_CHECK(bool(decoded) && *decoded == *release);
    return 0;
}
