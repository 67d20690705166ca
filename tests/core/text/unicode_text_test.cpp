/*
 * Exercises UTF-8 text helpers for lower-casing, trimming, NFC, grapheme counting, caseless search
 * and two orderings, largely through tables of input and expected result. Lower-casing must ignore
 * ICU's default locale while localizedStandardCompare follows it, so tests of both set the
 * process-wide default through ScopedLocale, which restores it afterwards. Ill-formed bytes recur
 * in the tables: lower-casing and NFC turn them into U+FFFD, but trimming keeps them as they are.
 * The last test runs the localized order on eight threads at once.
 */
#include "core/text/unicode_text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace orvane::text {
namespace {

// Switches ICU's default locale (what LANG decides at start-up) for one test.
class ScopedLocale {
public:
    // previous_ is initialised before the body runs, so it holds the old default by the time set()
    // replaces it.
    explicit ScopedLocale(const char* name) : previous_(icu::Locale::getDefault()) { set(icu::Locale(name)); }
    ~ScopedLocale() { set(previous_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    // A separate void function, because gtest's ASSERT macros return from the function they stand
    // in and do not compile in a constructor or destructor. The default belongs to the whole
    // process, so scopes must nest.
    static void set(const icu::Locale& locale) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale, status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    icu::Locale previous_;
};

struct Mapping {
    std::string input;
    std::string expected;
};

TEST(UnicodeText, LowercasedUsesFullRootMapping) {
    const Mapping cases[] = {
        {"Com.Orvane.TOOLS", "com.orvane.tools"},
        {"ÄÖÜ", "äöü"},
        {"ΣΑΣ", "σας"},                   // final sigma in context
        {"İstanbul", "i\u0307stanbul"},  // one code point becomes two
        {"IŞIK", "işik"},                // dotted i: no Turkish rule
        {"ẞ", "ß"},
        {"ПРИВЕТ", "привет"},
        {"ＡＢＣ", "ａｂｃ"},
        {"中文 Name", "中文 name"},
        {"A\xff" "B", "a\uFFFD" "b"},  // ill-formed byte reads as U+FFFD
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(lowercased(c.input), c.expected) << c.input;
}

TEST(UnicodeText, LowercasedIgnoresTurkishUserLocale) {
    orvane::testing::ScopedEnv lang("LANG", "tr_TR.UTF-8");
    ScopedLocale turkish("tr_TR");
    EXPECT_EQ(lowercased("I"), "i");
    EXPECT_EQ(lowercased("İ"), "i\u0307");
    EXPECT_EQ(lowercased("COM.IDEA.TOOL"), "com.idea.tool");
}

TEST(UnicodeText, TrimmedStripsWhiteSpacePropertyOnly) {
    // Trimming works on whole code points: the bytes E3 80 80 are one U+3000, while E3 80 alone is
    // ill-formed and stays.
    const Mapping cases[] = {
        {"\u3000名字\u3000", "名字"},
        {"\u00A0x\u00A0", "x"},
        {"\r\n x \r\n", "x"},
        {"\t\v\f\u0085\u2028\u2029\u2003x\u202F\u205F", "x"},
        {"  a  b  ", "a  b"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is not white space
        {"\uFEFFx", "\uFEFFx"},
        {" \r\n\u3000 ", ""},
        {"", ""},
        {"x \xff", "x \xff"},            // ill-formed tail stops the trim and is kept
        {" \xe3\x80 ", "\xe3\x80"},      // truncated U+3000 is not white space
        {"\xe3\x80\x80\xe3\x80", "\xe3\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(trimmed(c.input), c.expected) << c.input;
}

TEST(UnicodeText, NfcComposes) {
    const Mapping cases[] = {
        {"e\u0301", "\u00E9"},
        {"Cafe\u0301 caf\u00E9", "Caf\u00E9 caf\u00E9"},
        {"\u212B", "\u00C5"},  // ANGSTROM SIGN is a canonical singleton
        {"\u1100\u1161", "\uAC00"},
        {"\uFF21", "\uFF21"},  // width is a compatibility difference, not canonical
        {"plain", "plain"},
        {"\xff", "\uFFFD"},
    };
    for (const auto& c : cases) EXPECT_EQ(nfc(c.input), c.expected) << c.input;
}

TEST(UnicodeText, CharacterCountCountsGraphemeClusters) {
    // Regional indicators pair up into flags, so four code points count as two. CR LF is one
    // cluster but LF CR is two, which is why a, CR LF, b gives 3.
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"a\r\nb", 3},
        {"\n\r", 2},
        {"e\u0301", 1},
        {"中文名", 3},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},  // family, joined by ZWJ
        {"\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5", 2},                  // two flags
        {"\U0001F44D\U0001F3FD", 1},                                        // skin tone modifier
        {"\xff\xfe", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << c.text;
}

TEST(UnicodeText, ContainsCaseInsensitive) {
    // Case folding may change the length: ß folds to ss, so STRASSE contains straße.
    const struct {
        std::string haystack;
        std::string needle;
        bool expected;
    } cases[] = {
        {"code object is NOT SIGNED at all", "not signed", true},
        {"Not Signed", "NOT SIGNED", true},
        {"adhoc signed", "not signed", false},
        {"STRASSE", "straße", true},
        {"Café", "CAFÉ", true},
        {"Cafe\u0301", "caf\u00E9", true},  // canonically equivalent spellings
        {"café", "cafe", false},           // accents still count
        {"ΣΑΣ", "σας", true},
        {"ＡＢＣ", "abc", false},           // width is not case
        {"abc", "", false},                // an empty needle is found nowhere
        {"", "a", false},
        {"\xff" "abc", "ABC", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(containsCaseInsensitive(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
    }
}

// Reduces a comparison result to -1, 0 or 1, since the tests check its sign and not its size.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(UnicodeText, CompareCanonicalIsCodePointOrderAfterNfc) {
    // In UTF-16, U+1F600 begins with the surrogate D83D, which is below FFFD; by code point it is
    // above.
    const struct {
        std::string a;
        std::string b;
        int expected;
    } cases[] = {
        {"\u00E9", "e\u0301", 0},
        {"\u212B", "\u00C5", 0},
        {"a", "b", -1},
        {"RC", "alpha", -1},  // upper case before lower case
        {"rc", "rc1", -1},
        {"\uFFFD", "\U0001F600", -1},         // UTF-16 unit order would say the opposite
        {"\uE000", "\U00010000", -1},
        {"e\u0301", "f", 1},                   // é (U+00E9) is above f once composed
        {"\xff", "\uFFFD", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(compareCanonical(c.a, c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(sign(compareCanonical(c.b, c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

// Every earlier entry must sort strictly before every later one, in both directions.
void expectStrictChain(const std::vector<std::string>& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(localizedStandardCompare(chain[i], chain[i]), 0) << chain[i];
        // Testing every pair, not just neighbours, also catches an order that is not transitive.
        for (std::size_t j = i + 1; j < chain.size(); ++j) {
            EXPECT_LT(localizedStandardCompare(chain[i], chain[j]), 0) << chain[i] << " < " << chain[j];
            EXPECT_GT(localizedStandardCompare(chain[j], chain[i]), 0) << chain[j] << " > " << chain[i];
        }
    }
}

class FinderOrder : public ::testing::TestWithParam<const char*> {};

TEST_P(FinderOrder, NumbersCaseAndWidth) {
    ScopedLocale locale(GetParam());
    // Digit runs compare by value: 2 is below 10, where plain character order would put a10 before
    // a2.
    expectStrictChain({"a2", "a10", "a100", "b1"});
    expectStrictChain({"Apple", "banana", "Cherry", "date"});
    // Case and width are ignored first, then break the tie.
    expectStrictChain({"ABC", "abc", "ＡＢＣ", "abd", "ＡＢＥ"});
    // The number decides before case does, so V1.10 sits between v1.9 and v1.11 despite its
    // capital.
    expectStrictChain({"v1.9", "V1.10", "v1.11"});
}

TEST_P(FinderOrder, SortKeepsCaseVariantsAdjacent) {
    ScopedLocale locale(GetParam());
    std::vector<std::string> names = {"filf", "file10", "file", "Fila", "file2", "File"};
    std::sort(names.begin(), names.end(), localizedStandardLess);
    EXPECT_EQ(names, (std::vector<std::string>{"Fila", "File", "file", "file2", "file10", "filf"}));
}

TEST_P(FinderOrder, DistinctTextsNeverCompareEqual) {
    ScopedLocale locale(GetParam());
    // Some of these pairs look the same to a collator or after decoding: U+200B is ignorable, and
    // FF and FE both read as U+FFFD. The order therefore needs a last tie-break that still sees
    // the original text.
    const std::pair<std::string, std::string> pairs[] = {
        {"File", "file"},        {"a1", "a01"},      {"\u00E9", "e\u0301"}, {"ABC", "ＡＢＣ"},
        {"x", "x\u200B"},        {"\xff", "\xfe"},   {"a\xff", "a\uFFFD"},  {"", "\u200B"},
    };
    for (const auto& [a, b] : pairs) {
        const int ab = localizedStandardCompare(a, b);
        EXPECT_NE(ab, 0) << a << " vs " << b;
        EXPECT_EQ(sign(ab), -sign(localizedStandardCompare(b, a))) << a << " vs " << b;
    }
}

// en_US_POSIX is what ICU takes when LANG is unset or C.
INSTANTIATE_TEST_SUITE_P(Locales, FinderOrder, ::testing::Values("en_US", "en_US_POSIX", "zh_CN", "de_DE"));

TEST(UnicodeText, ChineseNamesFollowLocaleCollation) {
    {
        ScopedLocale chinese("zh_CN");
        // Pinyin: a, bei, zhong (code point order is the reverse).
        expectStrictChain({"阿里工具", "北京", "中文编辑器"});
        expectStrictChain({"工具2", "工具10", "工具a"});
    }
    {
        ScopedLocale english("en_US");
        // The same three names in the opposite order show that a locale change made at run time
        // takes effect, so a collator kept from earlier use must not be reused across locales.
        expectStrictChain({"中文编辑器", "北京", "阿里工具"});
    }
}

TEST(UnicodeText, FinderOrderAgreesAcrossThreads) {
    ScopedLocale chinese("zh_CN");
    const std::vector<std::string> names = {"中文", "北京", "File", "file", "a10", "a2", "ＡＢＣ", "abc", "阿", "\xff"};
    // Records the sign for every ordered pair in a fixed sequence, so two tables can be compared
    // whole: 10 names give 100 results.
    auto table = [&] {
        std::vector<int> results;
        for (const auto& a : names) {
            for (const auto& b : names) results.push_back(sign(localizedStandardCompare(a, b)));
        }
        return results;
    };
    const std::vector<int> expected = table();
    // All eight slots exist before a thread starts, so references to them stay valid, and each
    // thread writes only its own slot and needs no lock. A slot ends up with the last of its
    // thread's 50 tables.
    std::vector<std::vector<int>> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) slot = table();
        });
    }
    // Joining first keeps the reads below from racing with the writers.
    for (auto& t : threads) t.join();
    for (const auto& slot : seen) EXPECT_EQ(slot, expected);
}

}  // namespace
}  // namespace orvane::text
