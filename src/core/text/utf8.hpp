#pragma once
// UTF-8 validation for bytes from outside: files, tools' output, file names.

#include <string_view>

namespace orvane::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view bytes);

}  // namespace orvane::text
