#include "cli/terminal_text.hpp"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

using namespace std::string_literals;

TEST(TerminalText, ControlCharactersBecomeVisible) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"plain 中文 😀", "plain 中文 😀"},
        {"a\tb", "a\tb"},
        {"\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
        {"line\rover", "line\\x0Dover"},
        {"two\nlines", "two\\x0Alines"},
        {"nul\0byte"s, "nul\\x00byte"},
        {"del\x7f", "del\\x7F"},
        {"bell\a", "bell\\x07"},
        // C1 controls in UTF-8 (U+009B is a one-character CSI on some terminals).
        {"csi\xc2\x9b" "2J", "csi\\u009B2J"},
        {"nel\xc2\x85", "nel\\u0085"},
        // Bidirectional controls would show a text as another; their neighbours stay.
        {"abc\u202Etxt.exe", "abc\\u202Etxt.exe"},
        {"\u202A\u202B\u202C\u202D", "\\u202A\\u202B\\u202C\\u202D"},
        {"x\u2066y\u2067z\u2068\u2069", "x\\u2066y\\u2067z\\u2068\\u2069"},
        {"\u2029\u2065\u206A\u200F", "\u2029\u2065\u206A\u200F"},
        // Raw C1 bytes and other malformed UTF-8 are replaced, never passed on.
        {"raw\x9b" "2J", "raw\xEF\xBF\xBD" "2J"},
        {"cut\xe4\xb8", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"over\xc0\xaflong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},
        {"sur\xed\xa0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(visibleText(input), expected) << expected;
    EXPECT_EQ(visibleText("a\nb\r\n", true), "a\nb\\x0D\n");
    // Already visible text is left as it is.
    EXPECT_EQ(visibleText(visibleText("\x1b[2J")), "\\x1B[2J");
}

TEST(TerminalText, WidthsCountUtf16CodeUnits) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("画板"), 2u);
    EXPECT_EQ(utf16Length("😀"), 2u);
    EXPECT_EQ(utf16Length("e\xcc\x81"), 2u);  // e + combining acute
    EXPECT_EQ(utf16Length("\xff"), 1u);
}

TEST(TerminalText, PadOrCutToExactWidth) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases{
        {"paint", 12, "paint       "},
        {"", 3, "   "},
        {"exactly12chr", 12, "exactly12chr"},
        {"com.example.longname", 12, "com.example."},
        {"画板工具", 6, "画板工具  "},
        {"一二三四五六七八九十一二三", 12, "一二三四五六七八九十一二"},
        // An emoji is two units: whole when it fits, replaced by a space when it would straddle.
        {"ab😀", 4, "ab😀"},
        {"abc😀", 4, "abc "},
        {"abcdefghijk😀", 12, "abcdefghijk "},
        {"😀😀😀😀😀😀😀", 12, "😀😀😀😀😀😀"},
        {"bad\xff", 5, "bad\xEF\xBF\xBD "},
    };
    for (const auto& [input, width, expected] : cases) {
        const std::string out = padOrCut(input, width);
        EXPECT_EQ(out, expected) << input;
        EXPECT_EQ(utf16Length(out), width) << input;
    }
}

}  // namespace
}  // namespace orvane::cli
