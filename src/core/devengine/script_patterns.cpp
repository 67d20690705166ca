/*
 * Searches script text for three fixed shapes without a regular-expression engine. Each matcher
 * finds a literal prefix, checks what follows it byte by byte, and on a mismatch looks for the
 * prefix again one byte further on, so the leftmost complete match wins. Only the white-space test
 * decodes UTF-8; the rest compares ASCII bytes. No state is kept between calls, and results are
 * copies that outlive the text passed in.
 */
#include "core/devengine/script_patterns.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace orvane::devengine {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 when `at` is the end of the text, so a caller may pass the index just after a final full
// stop.
std::size_t digitRun(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && isDigit(text[end])) ++end;
    return end - at;
}

bool isAppNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == ' ' || c == '_' || c == '.' ||
           c == '-';
}

// One code point of the regular-expression class \s ([\t\n\f\r\p{Z}]) at
// `at`: its length in bytes, or 0.
std::size_t whiteSpaceAt(std::string_view text, std::size_t at) {
    // The caller must ensure that `at` is inside the text; nothing here checks it.
    char c = text[at];
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return 1;
    if (static_cast<unsigned char>(c) < 0x80) return 0;
    int32_t offset = static_cast<int32_t>(at);
    UChar32 scalar = 0;
    // Moves offset past one code point, so offset minus `at` is its byte length: 3 for U+3000.
    // Ill-formed bytes give a negative scalar and count as no white space.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), scalar);
    if (scalar < 0) return 0;
    int8_t type = u_charType(scalar);
    bool separator = type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    return separator ? static_cast<std::size_t>(offset) - at : 0;
}

}  // namespace

std::optional<std::string> matchVersionDefault(std::string_view script) {
    constexpr std::string_view prefix = "VERSION=\"${VERSION:-";
    for (std::size_t found = script.find(prefix); found != std::string_view::npos;
         found = script.find(prefix, found + 1)) {
        std::size_t start = found + prefix.size();
        std::size_t major = digitRun(script, start);
        // The length test comes before the index, since the digits may end the text. For
        // "1.4.0-beta}" major is 1, the 4 satisfies the next test, and "1.4.0-beta" is returned.
        if (major == 0 || start + major >= script.size() || script[start + major] != '.') continue;
        if (digitRun(script, start + major + 1) == 0) continue;
        // Everything up to the first closing brace belongs to the default; with
        // no brace after this one there is none after any later one either.
        std::size_t close = script.find('}', start);
        if (close == std::string_view::npos) return std::nullopt;
        return std::string(script.substr(start, close - start));
    }
    return std::nullopt;
}

std::optional<std::string> matchDistAppName(std::string_view script) {
    constexpr std::string_view prefix = "dist/";
    constexpr std::string_view suffix = ".app";
    for (std::size_t found = script.find(prefix); found != std::string_view::npos;
         found = script.find(prefix, found + 1)) {
        std::size_t start = found + prefix.size();
        std::size_t end = start;
        while (end < script.size() && isAppNameCharacter(script[end])) ++end;
        std::string_view run = script.substr(start, end - start);
        // The greedy class backs off to the last ".app" that leaves a name before it.
        std::size_t at = run.rfind(suffix);
        // Position 0 means there is no name, as in "dist/.app", and the search goes on.
        // "My.app.app" matches at 6 and is returned whole.
        if (at != std::string_view::npos && at >= 1) return std::string(run.substr(0, at + suffix.size()));
    }
    return std::nullopt;
}

// The key is compared literally. An occurrence with an unusable value does not end the search, so
// a later one can still supply the result.
std::optional<std::string> matchPlistString(std::string_view key, std::string_view text) {
    const std::string keyElement = "<key>" + std::string(key) + "</key>";
    constexpr std::string_view open = "<string>";
    constexpr std::string_view close = "</string>";
    for (std::size_t found = text.find(keyElement); found != std::string_view::npos;
         found = text.find(keyElement, found + 1)) {
        std::size_t at = found + keyElement.size();
        while (at < text.size()) {
            std::size_t space = whiteSpaceAt(text, at);
            if (space == 0) break;
            at += space;
        }
        // `at` can equal the text size but never exceed it, so substr gives an empty view here and
        // does not throw.
        if (text.substr(at, open.size()) != open) continue;
        std::size_t start = at + open.size();
        // Stopping at either character lets one search reject both cases: "$" fails the next test,
        // and a "<" that opens another tag fails the one after.
        std::size_t stop = text.find_first_of("<$", start);
        if (stop == std::string_view::npos || stop == start || text[stop] != '<') continue;
        if (text.substr(stop, close.size()) != close) continue;
        return std::string(text.substr(start, stop - start));
    }
    return std::nullopt;
}

}  // namespace orvane::devengine
