/*
 * Pins how strings files become key and value tables, stage by stage and then end to end.
 * decodeStringsFileText turns bytes into UTF-8 text or nullopt, parseStringsFile takes the whole
 * text or nothing, and matchStringsAssignments picks out quoted assignments wherever they stand.
 * AppScanner::readInfoPlistStrings brings the stages together: a strict reading counts if there is
 * one, otherwise the fallback's matches do, and input that cannot be read gives an empty table.
 */
#include "core/discovery/strings_file.hpp"

#include <gtest/gtest.h>

#include "support/bundle_fixture.hpp"
#include "core/discovery/app_scanner.hpp"

namespace orvane {
namespace {

using testing::serialisePlist;
using testing::TempDir;
using testing::textDictionary;
using testing::utf16;
using testing::writeFile;

TEST(StringsFileDecoding, ChoosesTheEncodingByEvidence) {
    // The quoted key takes 14 bytes, the equals sign with its spaces 3, the quoted value 8 (two
    // characters of three bytes each), the semicolon and line end 3: 28 in all.
    const std::string assignment = "\"CFBundleName\" = \"名字\";\r\n";  // even length in UTF-8
    // An odd length would rule out UTF-16 at once, and the first case would no longer test the
    // choice between encodings.
    ASSERT_EQ(assignment.size() % 2, 0u);
    struct Case {
        const char* label;
        std::string bytes;
        std::optional<std::string> text;
    };
    // The UTF-16 literals are split after \xFE because a following "a" would be read as one more
    // hex digit, and their length is given because they hold zero bytes. FF FE 61 00 62 leaves
    // three bytes after the mark, so the last code unit is cut short; in the final row 00 D8 is
    // the high surrogate D800 with no partner.
    const Case cases[] = {
        // Decoding this as UTF-16 "succeeds" too; only UTF-8 gives sense.
        {"even-length UTF-8", assignment, assignment},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + assignment, assignment},
        {"UTF-16 LE with mark", utf16(assignment, false, true), assignment},
        {"UTF-16 BE with mark", utf16(assignment, true, true), assignment},
        {"UTF-16 LE without mark", utf16(assignment, false, false), assignment},
        {"UTF-16 BE without mark", utf16(assignment, true, false), assignment},
        {"empty", "", ""},
        {"invalid UTF-8", "\"a\" = \"\xC3\x28\";", std::nullopt},
        {"overlong UTF-8", "\xC0\xAF", std::nullopt},
        {"encoded surrogate", "\xED\xA0\x80!", std::nullopt},
        {"UTF-16 with odd length", std::string("\xFF\xFE" "a\0b", 5), std::nullopt},
        {"UTF-16 with a lone surrogate", std::string("\xFF\xFE" "a\0\x00\xD8", 6), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decodeStringsFileText(c.bytes), c.text);
    }
}

TEST(StringsFileParser, AcceptsThePlainSyntax) {
    struct Case {
        const char* text;
        StringsTable table;
    };
    const Case cases[] = {
        {"\"CFBundleName\" = \"名字\";", {{"CFBundleName", "名字"}}},
        {"/* 注释 */\n\"a\" = \"1\"; // trailing\n// whole line\n\"b\"=\"2\";", {{"a", "1"}, {"b", "2"}}},
        {"CFBundleName = Foo.App-1;", {{"CFBundleName", "Foo.App-1"}}},
        {"'single' = 'quotes';", {{"single", "quotes"}}},
        {R"("k" = "a\"b\\c\nd\te\'\U00e9\u4E2D\101";)", {{"k", "a\"b\\c\nd\te'\u00e9\u4e2dA"}}},
        {R"("emoji" = "\UD83D\UDE00";)", {{"emoji", "\U0001F600"}}},
        {"{ \"a\" = \"b\"; }", {{"a", "b"}}},
        {"\"a\" = \"first\";\n\"a\" = \"second\";", {{"a", "second"}}},
        {"\"empty\" = \"\";", {{"empty", ""}}},
        // A key alone stands for itself; the assignment pattern could not recover it.
        {"\"CFBundleName\";\n\"CFBundleDisplayName\" /* x */ ;", {{"CFBundleName", "CFBundleName"}, {"CFBundleDisplayName", "CFBundleDisplayName"}}},
        {"{ Word; \"a\" = \"b\"; }", {{"Word", "Word"}, {"a", "b"}}},
        {"", {}},
        {"  /* only a comment */  ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // An empty table is a successful parse, so blank and comment-only texts differ from a
        // refused one, which gives nullopt.
        EXPECT_EQ(parseStringsFile(c.text), c.table);
    }
}

TEST(StringsFileParser, RefusesAnyDeviation) {
    // One fault refuses the whole text: in the second row the valid first entry is lost along with
    // the unfinished one. No partial table comes back, which is what tells a caller to try the
    // fallback.
    const char* cases[] = {
        "\"a\" = \"b\"",           // no semicolon
        "\"a\" = \"b\";\n\"c\" = \"d\"",
        "\"a\" = \"b;",            // unterminated text
        "/* \"a\" = \"b\";",       // unterminated comment
        "\"a\" \"b\";",            // no equals sign
        "\"a\" = ;",
        "\"a\" = (\"x\");",        // not a text
        "\"a\" = <0102>;",
        R"("a" = "\UD800";)",      // lone surrogate
        R"("a" = "\UDC00x";)",
        R"("a" = "\200";)",        // legacy 8-bit character
        R"("a" = "\U";)",
        "\"a\" = \"b\"; }",
        "{ \"a\" = \"b\";",
        "@ = \"b\";",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parseStringsFile(text), std::nullopt);
    }
}

TEST(StringsFileFallback, MatchesAssignmentsRaw) {
    struct Case {
        std::string text;
        StringsTable table;
    };
    // Matching goes on after the closing quote of the last match. In the row with x and y, x is
    // used up as the value of a, so it cannot serve as the key for y.
    const Case cases[] = {
        {"\"CFBundleName\" = \"Foo\"", {{"CFBundleName", "Foo"}}},
        {"CFBundleName=\"Foo\";", {{"CFBundleName", "Foo"}}},
        {"\"a\" = \"1\";\n\"b\" = \"2\"\n\"c\" = \"3\"", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
        {R"("k" = "a\"b";)", {{"k", "a\\"}}},                 // no escapes; ends at the first quote
        {"\"k\" = \"\";", {}},                                 // an empty value never matches
        {"/* \"c\" = \"commented\"; */", {{"c", "commented"}}},  // comments are not skipped
        {"\"名字\" = \"x\";", {}},                             // keys are ASCII words only
        {"\"k\"\u3000=\u00A0\"v\"", {{"k", "v"}}},             // Unicode white space
        {"\"k\" = \"line\nbreak\"", {{"k", "line\nbreak"}}},
        {"\"k\" = \"1\"; \"k\" = \"2\";", {{"k", "2"}}},
        {"key \"k\" = \"v\"", {{"k", "v"}}},
        {"\"a\" = \"x\" = \"y\"", {{"a", "x"}}},
        {"\"a\" = \"unterminated", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(matchStringsAssignments(c.text), c.table);
    }
}

TEST(StringsFileFallback, StaysLinearOnHostileText) {
    // Each would take hours with a matcher that rescans from every position.
    const std::size_t size = 4 * 1024 * 1024;
    // One run of letters without an equals sign: trying a key from each of its 4,194,304 positions
    // would take about 8.8 million million steps.
    EXPECT_TRUE(matchStringsAssignments(std::string(size, 'a')).empty());
    // The opening quote has no partner, so the search for one runs to the end, and the letters it
    // passed are possible keys in their turn.
    EXPECT_TRUE(matchStringsAssignments("k = \"" + std::string(size, 'a')).empty());
    // Each four-byte unit begins like an assignment and fails at its empty value, 1,048,576 times
    // in a row.
    std::string emptyValues;
    while (emptyValues.size() < size) emptyValues += "a=\"\"";
    EXPECT_TRUE(matchStringsAssignments(emptyValues).empty());
    // White space after a key that leads to no equals sign must not be walked again from each
    // position inside it.
    std::string spaces = "k" + std::string(size, ' ');
    EXPECT_TRUE(matchStringsAssignments(spaces).empty());
}

TEST(ReadInfoPlistStrings, ReadsEveryFormAFileComesIn) {
    TempDir dir;
    const std::string strict = "/* 本地化 */\n\"CFBundleDisplayName\" = \"显示名\";\n\"CFBundleName\" = \"名\";\n";
    const StringsTable expected{{"CFBundleDisplayName", "显示名"}, {"CFBundleName", "名"}};
    struct Case {
        const char* name;
        std::string bytes;
        StringsTable table;
    };
    // The two escaped rows differ in their last semicolon alone. Without it the strict parser
    // refuses the text, and the fallback ends the value at the quote after the backslash. The
    // invalid-bytes row is 23 bytes long, so its odd length rules out UTF-16 as well as UTF-8.
    const Case cases[] = {
        {"utf8", strict, expected},
        {"utf16le-bom", utf16(strict, false, true), expected},
        {"utf16be-bom", utf16(strict, true, true), expected},
        {"utf16le", utf16(strict, false, false), expected},
        {"utf16be", utf16(strict, true, false), expected},
        {"binary-plist", serialisePlist(textDictionary(expected), true), expected},
        {"xml-plist", serialisePlist(textDictionary(expected), false), expected},
        // Not valid as a whole (last semicolon missing): the fallback finds both.
        {"no-last-semicolon", "\"CFBundleDisplayName\" = \"显示名\";\n\"CFBundleName\" = \"名\"\n", expected},
        {"no-last-semicolon-utf16", utf16("\"CFBundleName\" = \"名\"", false, true), {{"CFBundleName", "名"}}},
        // Escapes count in the strict reading, not in the fallback.
        {"escaped", R"("CFBundleName" = "A \"B\"";)", {{"CFBundleName", "A \"B\""}}},
        {"escaped-broken", R"("CFBundleName" = "A \"B\"")", {{"CFBundleName", "A \\"}}},
        {"invalid-bytes", "\"CFBundleName\" = \"\xFF\xFF\xFF\";", {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names carry no extension, so the form of each file has to be told from its bytes.
        writeFile(dir / c.name, c.bytes);
        EXPECT_EQ(AppScanner::readInfoPlistStrings(dir / c.name), c.table);
    }
    // Neither a missing path nor a folder is an error to the caller; both read as a table without
    // entries.
    EXPECT_TRUE(AppScanner::readInfoPlistStrings(dir / "missing").empty());
    EXPECT_TRUE(AppScanner::readInfoPlistStrings(dir.path()).empty());
}

}  // namespace
}  // namespace orvane
