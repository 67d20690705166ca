/*
 * Pins down how a SemanticVersion is read from loose text and how two of them compare, hash and
 * print. Each test runs the same checks over a set of strings. Parsing comes first, then
 * description(), then order over chains of rising versions. The last three tests take pairs: equal
 * despite different text, different with no order between them, and different through letter case
 * or the number of identifiers.
 */
#include "core/models/semantic_version.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace orvane {
namespace {

using Identifiers = std::vector<std::string>;

// A component that is no number counts as 0. It keeps its place in "1.x.3", which gives 1, 0, 3,
// but an empty one is dropped, so "1..2" gives 1, 2, 0. One leading v is taken off: "vv1.2" leaves
// "v1" as the major part, hence 0, 2, 0. Text after the first plus is all build, so the hyphen in
// "1.0.0+build-7" starts no prerelease.
TEST(SemanticVersion, ParsesLeniently) {
    const struct {
        std::string text;
        std::int64_t major, minor, patch;
        Identifiers prerelease;
        // An empty string is not the same as no value: "1.0.0+" yields "", while text with no plus
        // yields nullopt.
        std::optional<std::string> build;
    } cases[] = {
        {"1.2", 1, 2, 0, {}, std::nullopt},
        {"v1.2.3-beta.2", 1, 2, 3, {"beta", "2"}, std::nullopt},
        {"  V2.0\n", 2, 0, 0, {}, std::nullopt},
        {"\u3000v2.0\u00A0\r\n", 2, 0, 0, {}, std::nullopt},
        {"", 0, 0, 0, {}, std::nullopt},
        {"v", 0, 0, 0, {}, std::nullopt},
        {"vv1.2", 0, 2, 0, {}, std::nullopt},
        {"abc", 0, 0, 0, {}, std::nullopt},
        {"x.y.z", 0, 0, 0, {}, std::nullopt},
        {"1.x.3", 1, 0, 3, {}, std::nullopt},
        {"1. 2.3", 1, 0, 3, {}, std::nullopt},
        {"99999999999999999999.1.2", 0, 1, 2, {}, std::nullopt},
        {"9223372036854775807.0.1", std::numeric_limits<std::int64_t>::max(), 0, 1, {}, std::nullopt},
        {"007.08.09", 7, 8, 9, {}, std::nullopt},
        {"\uFF11.\uFF12.\uFF13", 0, 0, 0, {}, std::nullopt},  // full-width digits are no number
        {"1.2.3.4", 1, 2, 3, {}, std::nullopt},
        {"1..2", 1, 2, 0, {}, std::nullopt},
        {"1.0.0-", 1, 0, 0, {}, std::nullopt},
        {"1.0.0-.", 1, 0, 0, {}, std::nullopt},
        {"1.0.0+", 1, 0, 0, {}, ""},
        {"1.0.0+build-7", 1, 0, 0, {}, "build-7"},
        {"1.0.0-rc+a+b", 1, 0, 0, {"rc"}, "a+b"},
        {"1.0.0-alpha-2", 1, 0, 0, {"alpha-2"}, std::nullopt},
        {"1.0.0-rc..1.", 1, 0, 0, {"rc", "1"}, std::nullopt},
        {"-beta", 0, 0, 0, {"beta"}, std::nullopt},
        {"1.0.0--1", 1, 0, 0, {"-1"}, std::nullopt},
        {"+5", 0, 0, 0, {}, "5"},
        {"1.2.3-\xff", 1, 2, 3, {"\xff"}, std::nullopt},
        // A separator carrying a combining mark is another character.
        {"1.\u0301.2", 0, 2, 0, {}, std::nullopt},
        {"1\u0600.2", 0, 0, 0, {}, std::nullopt},  // ARABIC NUMBER SIGN prepends to what follows
        {"1.0.0-\u0301a", 1, 0, 0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const SemanticVersion v(c.text);
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
        EXPECT_EQ(v.buildMetadata, c.build) << c.text;
        EXPECT_EQ(v.isPrerelease(), !c.prerelease.empty()) << c.text;
        EXPECT_EQ(v.raw, c.text);
    }
}

// Only empty input falls back to the three numbers. "v" also parses as 0.0.0, yet its text is not
// empty and so comes back as it is.
TEST(SemanticVersion, DescriptionIsRawUnlessEmpty) {
    EXPECT_EQ(SemanticVersion("").description(), "0.0.0");
    EXPECT_EQ(SemanticVersion("v").description(), "v");
    EXPECT_EQ(SemanticVersion("1.2").description(), "1.2");
    EXPECT_EQ(SemanticVersion(" V2.0\n").description(), " V2.0\n");
    EXPECT_EQ(SemanticVersion("1.0.0-rc.1+7").description(), "1.0.0-rc.1+7");
}

// Earlier entries are strictly lower than later ones, by every relation.
const std::vector<std::vector<std::string>> kChains = {
    {"1.0.0-rc.1", "1.0.0-rc.2", "1.0.0-rc.10", "1.0.0"},
    {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
     "1.0.0-rc.1", "1.0.0"},
    {"1.0.0-RC.1", "1.0.0-beta"},
    {"2.0.0-1", "2.0.0-alpha"},
    {"1.0.0--9223372036854775808", "1.0.0--1", "1.0.0-0", "1.0.0-1"},
    // Too large for 64 bits: alphanumeric, so above every number.
    {"1.0.0-9223372036854775807", "1.0.0-9223372036854775808", "1.0.0-a"},
    {"1.0.0-rc", "1.0.0-rc.1.x", "1.0.0-rc1"},
    {"1.0.0-f", "1.0.0-e\u0301"},  // é composes to U+00E9, above f
    {"9.9.9", "10.0.0"},
    {"0.0.0-beta", "0.0.1", "0.1.0", "1.0.0-0", "1.0.0", "1.0.1", "1.1.0", "2.0.0", "v12.0"},
    {"1.0.0-rc.1+build.9", "1.0.0+build.1"},
    {"", "v0.0.1"},
};

TEST(SemanticVersion, OrderedChains) {
    for (const auto& chain : kChains) {
        // Each entry is checked against all later ones, not just its neighbour, so the order must
        // also be transitive: a chain of four gives six pairs.
        for (std::size_t i = 0; i < chain.size(); ++i) {
            const SemanticVersion a(chain[i]);
            EXPECT_FALSE(a < a) << chain[i];
            EXPECT_TRUE(a <= a && a >= a) << chain[i];
            for (std::size_t j = i + 1; j < chain.size(); ++j) {
                const SemanticVersion b(chain[j]);
                EXPECT_TRUE(a < b) << chain[i] << " < " << chain[j];
                EXPECT_FALSE(b < a) << chain[j] << " < " << chain[i];
                EXPECT_TRUE(b > a && a <= b && b >= a) << chain[i] << " / " << chain[j];
                EXPECT_FALSE(a > b || b <= a || a >= b) << chain[i] << " / " << chain[j];
                EXPECT_NE(a, b) << chain[i] << " / " << chain[j];
            }
        }
    }
}

// Build metadata, leading zeros in the numbers and a fourth component play no part in equality.
// Equal values must hash alike, or an unordered_set could keep both.
TEST(SemanticVersion, EqualVersionsAreUnorderedAndHashAlike) {
    const std::pair<std::string, std::string> pairs[] = {
        {"1.0.0+5", "1.0.0+6"},
        {"1.02.3", "1.2.3"},
        {"v1.2.3", "1.2.3"},
        {"1.2.3.4", "1.2.3"},
        {"1.0.0+", "1.0.0"},
        {" 1.2 ", "1.2.0"},
        {"1.0.0-", "1.0.0"},
        {"1.0.0-caf\u00E9.1", "1.0.0-cafe\u0301.1"},  // canonically equivalent identifiers
        {"1.0.0-\u212A", "1.0.0-K"},                  // KELVIN SIGN is canonically K
    };
    for (const auto& [x, y] : pairs) {
        const SemanticVersion a(x), b(y);
        EXPECT_EQ(a, b) << x << " / " << y;
        EXPECT_EQ(hashValue(a), hashValue(b)) << x << " / " << y;
        EXPECT_FALSE(a < b || b < a) << x << " / " << y;
    }
    const std::unordered_set<SemanticVersion> set = {SemanticVersion("1.0.0+5"), SemanticVersion("1.0.0+6"),
                                                     SemanticVersion("v1.0"), SemanticVersion("1.0.0-rc.1")};
    // "1.0.0+5", "1.0.0+6" and "v1.0" fall together as one element; the release candidate is the
    // second.
    EXPECT_EQ(set.size(), 2u);
}

// "01" and "1" have the same numeric value, so neither is lower, but their text differs, so they
// are not equal. Code that takes "neither is less" to mean "equal", as std::set does, would merge
// such versions.
TEST(SemanticVersion, SameValueDifferentTextIsNeitherEqualNorOrdered) {
    const std::pair<std::string, std::string> pairs[] = {
        {"1.0.0-rc.01", "1.0.0-rc.1"},
        {"1.0.0-007", "1.0.0-7"},
        {"1.0.0-01.b", "1.0.0-1.a"},  // the first differing identifier decides, even with no order
    };
    for (const auto& [x, y] : pairs) {
        const SemanticVersion a(x), b(y);
        EXPECT_NE(a, b) << x << " / " << y;
        EXPECT_FALSE(a < b) << x << " / " << y;
        EXPECT_FALSE(b < a) << x << " / " << y;
        // Both hold because neither side is strictly greater; together they do not prove equality.
        EXPECT_TRUE(a <= b && a >= b) << x << " / " << y;
    }
}

// Identifiers are compared exactly and as a list: "a.b" is two of them, "a-b" is one.
TEST(SemanticVersion, IdentifierCaseAndCountMatterForEquality) {
    const std::pair<std::string, std::string> pairs[] = {
        {"1.0.0-a", "1.0.0-A"},
        {"1.0.0", "1.0.0-0"},
        {"1.0.0-a", "1.0.0-a.b"},
        {"1.0.0-a.b", "1.0.0-a-b"},
    };
    for (const auto& [x, y] : pairs) EXPECT_NE(SemanticVersion(x), SemanticVersion(y)) << x << " / " << y;
}

}  // namespace
}  // namespace orvane
