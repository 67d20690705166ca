#include "core/models/semantic_version.hpp"

#include "core/json/json_document.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>

#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

// A whole text of an optional "+" or "-" and one or more ASCII digits that
// fits in 64 bits ("007" is 7); anything else does not convert.
std::optional<std::int64_t> integerValue(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    // from_chars takes a "-" but not a "+".
    const std::string_view number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return value;
}

// Whether the ASCII byte at `at` is a character of its own, as the user sees
// it: a combining mark after it (or a prepended mark before it) makes it part
// of a larger character, which then separates nothing.
bool standsAlone(std::string_view text, std::size_t at) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (at + 1 < text.size() && bytes[at + 1] >= 0x80) {
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at - 1, 4));
        std::int32_t i = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + at + 1, i, window, c);
        if (c >= 0) {
            const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
            if (kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK) return false;
        }
    }
    if (at > 0 && bytes[at - 1] >= 0x80) {
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(at, 4));
        std::int32_t i = window;
        UChar32 c = 0;
        U8_PREV(bytes + at - window, 0, i, c);
        if (c >= 0 && u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND) return false;
    }
    return true;
}

std::size_t findSeparator(std::string_view text, char separator, std::size_t from = 0) {
    for (std::size_t at = text.find(separator, from); at != std::string_view::npos;
         at = text.find(separator, at + 1)) {
        if (standsAlone(text, at)) return at;
    }
    return std::string_view::npos;
}

// Pieces between separators, empty pieces dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = findSeparator(text, separator, start);
        const std::string_view piece = text.substr(start, at == std::string_view::npos ? at : at - start);
        if (!piece.empty()) pieces.push_back(piece);
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

bool identifiersEqual(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return text::compareCanonical(x, y) == 0; });
}

}  // namespace

SemanticVersion::SemanticVersion(std::string_view text) : raw(text) {
    const std::string trimmedText = text::trimmed(text);
    std::string_view rest = trimmedText;
    if (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);

    // Build metadata first, so a "-" inside it never starts a pre-release.
    if (const std::size_t plus = findSeparator(rest, '+'); plus != std::string_view::npos) {
        buildMetadata = std::string(rest.substr(plus + 1));
        rest = rest.substr(0, plus);
    }

    std::string_view core = rest;
    if (const std::size_t dash = findSeparator(rest, '-'); dash != std::string_view::npos) {
        core = rest.substr(0, dash);
        // Later "-" characters stay inside their identifier ("alpha-2").
        for (std::string_view identifier : splitDroppingEmpty(rest.substr(dash + 1), '.')) {
            prerelease.emplace_back(identifier);
        }
    }

    std::int64_t* const fields[] = {&major, &minor, &patch};
    const std::vector<std::string_view> pieces = splitDroppingEmpty(core, '.');
    for (std::size_t i = 0; i < pieces.size() && i < 3; ++i) *fields[i] = integerValue(pieces[i]).value_or(0);
}

std::string SemanticVersion::description() const {
    if (!raw.empty()) return raw;
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

bool operator<(const SemanticVersion& a, const SemanticVersion& b) {
    if (a.major != b.major) return a.major < b.major;
    if (a.minor != b.minor) return a.minor < b.minor;
    if (a.patch != b.patch) return a.patch < b.patch;
    if (a.prerelease.empty()) return false;  // a release is never below the same numbers
    if (b.prerelease.empty()) return true;   // a pre-release is below its release

    const std::size_t shared = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < shared; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        const int order = text::compareCanonical(x, y);
        if (order == 0) continue;
        const auto xValue = integerValue(x);
        const auto yValue = integerValue(y);
        if (xValue && yValue) return *xValue < *yValue;  // "01" against "1": false both ways
        if (xValue) return true;                         // numeric identifiers come first
        if (yValue) return false;
        return order < 0;
    }
    return a.prerelease.size() < b.prerelease.size();
}

bool operator==(const SemanticVersion& a, const SemanticVersion& b) {
    return a.major == b.major && a.minor == b.minor && a.patch == b.patch &&
           identifiersEqual(a.prerelease, b.prerelease);
}

std::size_t hashValue(const SemanticVersion& version) {
    // Hash the composed form, so canonically equivalent identifiers hash alike.
    std::vector<std::string> identifiers;
    identifiers.reserve(version.prerelease.size());
    for (const std::string& identifier : version.prerelease) identifiers.push_back(text::nfc(identifier));
    return hashFields(version.major, version.minor, version.patch, identifiers);
}

namespace json {
Json JsonCodec<SemanticVersion>::encode(const SemanticVersion& value) { return JsonCodec<std::string>::encode(value.raw); }
}  // namespace json

}  // namespace orvane
