// Dates in documents: an accepted date formats to the canonical UTC text,
// which reads back as the same instant; the canonical text of an instant is
// accepted as it is.
#include "core/text/iso8601.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    auto parsed = text::parseISO8601(bytes);
    if (!parsed) return 0;
    const std::string formatted = text::formatISO8601(*parsed);
    FUZZ_CHECK(formatted.size() >= 20 && formatted.back() == 'Z');
    auto again = text::parseISO8601(formatted);
    FUZZ_CHECK(bool(again) && *again == *parsed);
    FUZZ_CHECK(text::formatISO8601(*again) == formatted);
    // A UTC text is already canonical.
    if (bytes.size() == 20 && bytes.back() == 'Z') FUZZ_CHECK(formatted == bytes);
    return 0;
}
