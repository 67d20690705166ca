#pragma once
// Text from catalogs, bundles, sources and builds, made safe to show: on a
// terminal or in a label it can neither drive the display nor pass for
// another text.

#include <string>
#include <string_view>

namespace orvane::text {

// Every control character (C0, DEL, C1) other than tab becomes a visible
// escape: "\x1B" for C0 and DEL, "\u0085" for C1; so do the bidirectional
// controls U+202A–U+202E and U+2066–U+2069 ("\u202E"), which would make a
// text look like another. A line feed is kept only when `keepLineFeeds` is
// true (a build failure's log). Invalid UTF-8 becomes U+FFFD.
std::string visibleText(std::string_view utf8, bool keepLineFeeds = false);

}  // namespace orvane::text
