// A catalog document from a source: decodes whole or not at all, and what
// decodes survives encode and decode unchanged; the channel fallback only ever
// gives a release the manifest holds.
#include "core/models/catalog.hpp"
#include "round_trip.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    fuzz::checkDocumentRoundTrip<ToolCatalog>(bytes);
    auto catalog = json::decodeDocument<ToolCatalog>(bytes);
    if (!catalog) return 0;
    for (const ToolManifest& tool : catalog->tools) {
        for (ReleaseChannel channel : {ReleaseChannel::stable, ReleaseChannel::beta}) {
            const ReleaseChannelInfo* release = tool.release(channel);
            if (release == nullptr) continue;
            bool held = false;
            for (const auto& [key, info] : tool.channels) held = held || &info == release;
            FUZZ_CHECK(held);
        }
    }
    return 0;
}
