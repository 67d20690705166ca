#pragma once
// The property every stored or fetched document must keep: what decodes,
// encodes; what it encodes to decodes again to an equal record, and encodes
// to the same bytes.

#include <string>
#include <string_view>

#include "core/json/json_document.hpp"
#include "fuzz_support.hpp"

namespace orvane::fuzz {

template <class T>
void checkDocumentRoundTrip(std::string_view bytes) {
    auto first = json::decodeDocument<T>(bytes);
    if (!first) return;
    // Reading yields no value the writer refuses (no non-finite number, no
    // text that is not UTF-8).
    auto written = json::encodeDocument(*first);
    FUZZ_CHECK(bool(written));
    auto second = json::decodeDocument<T>(*written);
    FUZZ_CHECK(bool(second));
    FUZZ_CHECK(*second == *first);
    if constexpr (requires(const T& v) { hashValue(v); }) FUZZ_CHECK(hashValue(*second) == hashValue(*first));
    auto again = json::encodeDocument(*second);
    FUZZ_CHECK(bool(again) && *again == *written);
}

}  // namespace orvane::fuzz
