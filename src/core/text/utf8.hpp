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

// One scalar value read at the start of `bytes` (not empty): `length` bytes
// taken, or one byte of invalid input (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, truncated sequence) read as U+FFFD, not valid.
struct DecodedScalar {
    char32_t value;
    std::size_t length;
    bool valid;
};
DecodedScalar decodeUTF8Scalar(std::string_view bytes);

// Appends one scalar value as UTF-8.
void appendUTF8(std::string& out, char32_t scalar);

}  // namespace orvane::text
