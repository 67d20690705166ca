#pragma once
// Text for the terminal: making control characters visible, and fixed-width
// columns counted in UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/text/visible_text.hpp"

namespace orvane::cli {

// Catalogs, bundles and build output are printed through text::visibleText.
using text::visibleText;

// Length in UTF-16 code units (invalid bytes count as U+FFFD, one unit).
std::size_t utf16Length(std::string_view utf8);

// Pads on the right with spaces, or cuts, to exactly `width` UTF-16 code
// units. A cut never splits a surrogate pair: a character that would straddle
// the edge is dropped and a space takes its place, so the column stays exact.
std::string padOrCut(std::string_view utf8, std::size_t width);

}  // namespace orvane::cli
