#pragma once
// Strict decoding of the byte streams the scanner reads from outside
// (strings files, the code-signing tool's output).

#include <optional>
#include <string>
#include <string_view>

#include "core/text/utf8.hpp"

namespace orvane {

using text::appendUTF8;
using text::isValidUTF8;

// UTF-16 code units in the given byte order, as UTF-8. nullopt for an odd
// number of bytes or an unpaired surrogate.
std::optional<std::string> utf16ToUTF8(std::string_view bytes, bool bigEndian);


}  // namespace orvane
