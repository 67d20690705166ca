#pragma once
// The few patterns the workspace scan reads out of build scripts, as small
// matchers: linear in the text, no recursion, nothing compiled at run time.
// Each gives what the first (leftmost) match's group would.

#include <optional>
#include <string>
#include <string_view>

namespace orvane::devengine {

// `VERSION="${VERSION:-<default>}`: the default, when it begins with digits, a
// full stop and digits (1.4, 1.4.0, 2.0-beta); it ends before the first "}".
std::optional<std::string> matchVersionDefault(std::string_view script);

// `dist/<name>.app`, the name made of ASCII letters, digits, spaces, "_", "."
// and "-": "<name>.app" (the longest such name there).
std::optional<std::string> matchDistAppName(std::string_view script);

// `<key>KEY</key>`, white space, `<string>VALUE</string>` with a non-empty
// VALUE free of "<" and "$": VALUE, untrimmed.
std::optional<std::string> matchPlistString(std::string_view key, std::string_view text);

}  // namespace orvane::devengine
