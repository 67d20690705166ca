#pragma once
// Text for the terminal: making control characters visible, and fixed-width
// columns counted in UTF-16 code units.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::cli {

// Catalogs, bundles and build output can carry escape sequences; printed raw
// they would drive the terminal. Every control character (C0, DEL, C1) other
// than tab becomes a visible escape: "\x1B" for C0 and DEL, "\u0085" for C1;
// so do the bidirectional controls U+202A–U+202E and U+2066–U+2069 ("\u202E"),
// which would make a text look like another. A line feed is kept only when
// `keepLineFeeds` is true (the one multi-line message, a build failure's log).
// Invalid UTF-8 becomes U+FFFD.
std::string visibleText(std::string_view utf8, bool keepLineFeeds = false);

// Length in UTF-16 code units (invalid bytes count as U+FFFD, one unit).
std::size_t utf16Length(std::string_view utf8);

// Pads on the right with spaces, or cuts, to exactly `width` UTF-16 code
// units. A cut never splits a surrogate pair: a character that would straddle
// the edge is dropped and a space takes its place, so the column stays exact.
std::string padOrCut(std::string_view utf8, std::size_t width);

}  // namespace orvane::cli
