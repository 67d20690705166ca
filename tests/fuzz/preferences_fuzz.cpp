// "preferences.json": the tolerant key-by-key reading still gives a record
// that survives encode and decode unchanged.
#include "core/models/preferences.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    orvane::fuzz::checkDocumentRoundTrip<orvane::AppPreferences>(orvane::fuzz::bytesOf(data, size));
    return 0;
}
