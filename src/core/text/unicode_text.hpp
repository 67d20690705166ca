#pragma once
// Unicode helpers over UTF-8 text, built on ICU. All are locale-independent
// except the Finder-like ordering, which follows the current locale.
// Malformed UTF-8 never fails: offending bytes count as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text {

// Full Unicode lower-case mapping of the whole text (root locale, so a Turkish
// or Lithuanian user locale changes nothing). "ẞ" -> "ß", "İ" -> "i̇".
std::string lowercased(std::string_view utf8);

// Removes Unicode white space and line breaks (White_Space property) at both ends.
std::string trimmed(std::string_view utf8);

// Canonical composition (NFC).
std::string nfc(std::string_view utf8);

// User-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view utf8);

// Case-insensitive, locale-aware containment ("localizedCaseInsensitiveContains").
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);

// Compares Unicode scalar values after NFC: <0, 0 or >0. Two canonically
// equivalent texts compare 0.
int compareCanonical(std::string_view a, std::string_view b);

// Finder-like ordering of names: the current locale's collation with case and
// width ignored and digit runs compared by value ("a2" < "a10"). Texts that
// differ in any way never compare 0: ties fall back to code point order.
// Returns <0, 0 or >0. Thread-safe.
int localizedStandardCompare(std::string_view a, std::string_view b);

inline bool localizedStandardLess(std::string_view a, std::string_view b) {
    return localizedStandardCompare(a, b) < 0;
}

}  // namespace orvane::text
