#pragma once
// UTF-8 validation for bytes from outside: files, tools' output, file names.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);

// The length of the well-formed sequence that begins `bytes` (not empty), or
// 0 with `invalid` set to the length of its maximal ill-formed part (at least
// 1), which a repair replaces with one U+FFFD.
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t& invalid);

// Appends one scalar value as UTF-8.
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace orvane::text
