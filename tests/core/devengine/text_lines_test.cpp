/*
 * Checks the text helpers behind the build output: repairing UTF-8, splitting at newline
 * characters, cutting after a number of visible characters, and turning a stream of chunks into
 * lines. The splitter tests feed chunks that cut lines and characters at awkward places and
 * compare what reaches the callback. They call finish at the end, as the last line may have no
 * newline to complete it.
 */
#include "core/devengine/text_lines.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::devengine {
namespace {

// U+FFFD, the replacement character, as its three UTF-8 bytes.
const std::string kFFFD = "\xEF\xBF\xBD";

TEST(RepairUTF8, KeepsValidTextAndReplacesEachBadPart) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // A cut-off but valid start such as E4 B8 gives one replacement for both bytes. ED A0 can't
    // start any character, so there each byte is replaced on its own. Literals are broken after an
    // escape where the next letter would be read as a hex digit.
    const Case cases[] = {
        {"plain", "plain"},
        {"中文 ✓ 😀", "中文 ✓ 😀"},
        {"a\xFF" "b", "a" + kFFFD + "b"},
        {"\xC0\xAF", kFFFD + kFFFD},                   // overlong lead, stray continuation
        {"\xE4\xB8" "x", kFFFD + "x"},                  // truncated character: one replacement
        {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},        // surrogate
        {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
        {"end\xE4\xB8", "end" + kFFFD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(repairUTF8(c.input), c.expected);
    }
}

TEST(SplitAtNewlines, SplitsAtEveryNewlineCharacter) {
    using Pieces = std::vector<std::string_view>;
    // CR and LF count as two separators here, so a Windows line end leaves an empty piece between
    // the lines.
    EXPECT_EQ(splitAtNewlines("a\r\nb"), (Pieces{"a", "", "b"}));
    EXPECT_EQ(splitAtNewlines("a\nb\rc\vd\fe"), (Pieces{"a", "b", "c", "d", "e"}));
    // The byte groups are U+0085, U+2028 and U+2029, the separators outside ASCII.
    EXPECT_EQ(splitAtNewlines("a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9" "d"), (Pieces{"a", "b", "c", "d"}));
    // Characters that only share a lead byte with a separator are kept.
    EXPECT_EQ(splitAtNewlines("\xC2\xA9\xE2\x80\x94"), (Pieces{"\xC2\xA9\xE2\x80\x94"}));
    EXPECT_EQ(splitAtNewlines("x\n"), (Pieces{"x", ""}));
    EXPECT_EQ(splitAtNewlines(""), (Pieces{""}));
    // The limit ends the splitting: what follows the second piece is dropped, not left attached to
    // it.
    EXPECT_EQ(splitAtNewlines("1\n2\n3\n4", 2), (Pieces{"1", "2"}));
}

TEST(FirstCharacters, CountsUserPerceivedCharacters) {
    EXPECT_EQ(firstCharacters("abcdef", 3), "abc");
    EXPECT_EQ(firstCharacters("短文本", 10), "短文本");
    // A family emoji and a flag are one character each.
    EXPECT_EQ(firstCharacters("👨‍👩‍👧🇨🇳x", 2), "👨‍👩‍👧🇨🇳");
    // An e with a combining acute accent is two code points in three bytes, yet one character.
    EXPECT_EQ(firstCharacters("e\xCC\x81" "f", 1), "e\xCC\x81");
}

std::vector<std::string> splitChunks(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    OutputLineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    for (const auto& chunk : chunks) splitter.feed(chunk);
    splitter.finish();
    return lines;
}

TEST(OutputLineSplitter, LinesAndCharactersSplitOverChunksComeOutWhole) {
    using Lines = std::vector<std::string>;
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        Lines expected;
    };
    // In the second case E8 AF 91 is 译 and E4 B8 AD is 中, each spread over two chunks. Bytes that
    // may still become a character must be held back, and are replaced only when the stream ends
    // or the next byte rules them out.
    const Case cases[] = {
        {"line over chunks", {"hel", "lo wor", "ld\nnext\n"}, {"hello world", "next"}},
        {"character over chunks", {"编", "\xE8\xAF", "\x91\xE4", "\xB8\xAD\n"}, {"编译中"}},
        {"no final newline", {"one\ntw", "o"}, {"one", "two"}},
        {"CR LF over chunks", {"a\r", "\nb\r\n"}, {"a", "b"}},
        {"separator over chunks", {"a\xE2", "\x80", "\xA8" "b"}, {"a", "b"}},
        {"blank and white-space lines", {"  \n\t\t\n x \n\n"}, {"x"}},
        {"bad bytes inside a line", {"ok \xFF done\n"}, {"ok " + kFFFD + " done"}},
        {"truncated character at the end", {"end \xE4\xB8"}, {"end " + kFFFD}},
        {"one byte at a time", {"a", "\n", "\xE4", "\xB8", "\xAD", "\n"}, {"a", "中"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitChunks(c.chunks), c.expected);
    }
}

TEST(OutputLineSplitter, AnEndlessLineIsHandedOnInBoundedPiecesBetweenCharacters) {
    // 中 is three bytes, so the size limit falls inside a character.
    std::string huge;
    while (huge.size() < OutputLineSplitter::kMaxLineBytes * 2 + 100) huge += "中";
    std::vector<std::string> lines;
    OutputLineSplitter splitter([&](std::string line) { lines.push_back(std::move(line)); });
    // 1000 is not a multiple of three, so most chunks end inside a character as well.
    for (std::size_t at = 0; at < huge.size(); at += 1000) splitter.feed(std::string_view(huge).substr(at, 1000));
    splitter.feed("\nafter\n");
    splitter.finish();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), "after");
    std::string joined;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), OutputLineSplitter::kMaxLineBytes);
        // Repairing changes nothing only if the piece is valid UTF-8, which shows that the cut
        // fell between two characters.
        EXPECT_EQ(repairUTF8(lines[i]), lines[i]);
        joined += lines[i];
    }
    // Equality shows that no byte was lost, doubled or trimmed at the cuts.
    EXPECT_EQ(joined, huge);
}

}  // namespace
}  // namespace orvane::devengine
