/*
 * Checks how the text of a link turns into a DeepLinkCommand, or into nullopt when it is refused.
 * Two tables of LinkCase feed one parameterised test that compares the whole command, payload
 * included: one table is about hosts and items, the other about broken syntax and undecodable
 * text. Separate tests cover raw bytes, the length limit and equality. The tables rely on equality
 * telling payloads apart, or wrong ids would go unnoticed.
 */
#include "core/actions/deep_link_command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

using Command = DeepLinkCommand;

struct LinkCase {
    std::string url;
    // nullopt means the link is refused. That differs from discover(std::nullopt), an accepted
    // link that names no source.
    std::optional<Command> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LinkCase; without it a failing case would be shown as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.url; }

class DeepLinkTable : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinkTable, Parses) {
    const auto& c = GetParam();
    EXPECT_EQ(Command::parse(c.url), c.expected) << c.url;
}

// The host picks the action; the id comes from the first tool item, else from the path. So
// open/abc?tool=xyz opens xyz, while open/abc?tool= finds an empty value, does not go back to the
// path and ends at discover. Without an id, open and install become discover with the from value,
// and update becomes updateAll. A control character in a part the command does not use is no
// obstacle: discover/a%01 is accepted.
INSTANTIATE_TEST_SUITE_P(Hosts, DeepLinkTable,
                         ::testing::Values(
                             // Scheme, host and item name in any letter case; the id keeps its case.
                             LinkCase{"ORVANE-TOOLS://OPEN?TOOL=abc", Command::openTool("abc")},
                             LinkCase{"orvane-tools://open?tool=AbC", Command::openTool("AbC")},
                             LinkCase{"orvane-tools://open?tool=%20abc%0A", Command::openTool("abc")},
                             // Control characters left in an id or source app after trimming.
                             LinkCase{"orvane-tools://install/a%15b", std::nullopt},
                             LinkCase{"orvane-tools://open?tool=a%0Ab", std::nullopt},
                             LinkCase{"orvane-tools://update/a%7F", std::nullopt},
                             LinkCase{"orvane-tools://open/a%C2%85b", std::nullopt},
                             LinkCase{"orvane-tools://discover?from=x%1B%5B2J", std::nullopt},
                             LinkCase{"orvane-tools://discover/a%01?from=x", Command::discover("x")},
                             LinkCase{"orvane-tools://tool?tool=%E7%94%BB%E6%9D%BF", Command::openTool("画板")},
                             LinkCase{"orvane-tools://show/abc/", Command::openTool("abc")},
                             LinkCase{"orvane-tools://open/a/b", Command::openTool("a/b")},
                             LinkCase{"orvane-tools://open/%20abc%20", Command::openTool("abc")},
                             LinkCase{"orvane-tools://open/abc?tool=xyz", Command::openTool("xyz")},
                             // An empty item hides the path; an item without "=" counts as missing.
                             LinkCase{"orvane-tools://open/abc?tool=", Command::discover(std::nullopt)},
                             LinkCase{"orvane-tools://open/abc?tool", Command::openTool("abc")},
                             LinkCase{"orvane-tools://open?tool&tool=xyz", Command::discover(std::nullopt)},
                             LinkCase{"orvane-tools://open?tool=abc&tool=xyz", Command::openTool("abc")},
                             LinkCase{"orvane-tools://open?a+b=1&tool=a+b", Command::openTool("a+b")},
                             LinkCase{"orvane-tools://open?from=%20xyz", Command::discover("xyz")},
                             LinkCase{"orvane-tools://open?from=", Command::discover("")},
                             LinkCase{"orvane-tools://open?From=x&from=y", Command::discover("x")},
                             LinkCase{"orvane-tools://update", Command::updateAll()},
                             LinkCase{"orvane-tools://update/abc", Command::updateTool("abc")},
                             LinkCase{"orvane-tools://update?tool=%20", Command::updateAll()},
                             LinkCase{"orvane-tools://update-all?tool=abc", Command::updateAll()},
                             LinkCase{"orvane-tools://UpdateAll", Command::updateAll()},
                             LinkCase{"orvane-tools://install", Command::discover(std::nullopt)},
                             LinkCase{"orvane-tools://install?from=mail", Command::discover("mail")},
                             LinkCase{"orvane-tools://install?tool=abc", Command::installTool("abc")},
                             LinkCase{"orvane-tools://running/abc", Command::running()},
                             LinkCase{"orvane-tools://", Command::discover(std::nullopt)},
                             LinkCase{"orvane-tools://all", Command::discover(std::nullopt)},
                             LinkCase{"orvane-tools://discover?from=x#frag", Command::discover("x")},
                             LinkCase{"orvane-tools:open?tool=abc", Command::discover(std::nullopt)},
                             // Host with user information and a port, and a percent-encoded host.
                             LinkCase{"orvane-tools://me@open:8080/abc", Command::openTool("abc")},
                             LinkCase{"orvane-tools://%6Fpen/abc", Command::openTool("abc")},
                             LinkCase{"orvane-tools://settings", std::nullopt},
                             LinkCase{"https://open/abc", std::nullopt},
                             LinkCase{"orvane-toolsx://open/abc", std::nullopt}));

// Here the whole link is refused rather than turned into discover, even when the fault sits in the
// port or the host. %C3 fails because it begins a two-byte UTF-8 sequence that is not completed.
INSTANTIATE_TEST_SUITE_P(
    Malformed, DeepLinkTable,
    ::testing::Values(
        LinkCase{"", std::nullopt}, LinkCase{"open/abc", std::nullopt}, LinkCase{"://open", std::nullopt},
        LinkCase{"orvane tools://open/abc", std::nullopt},
        // Characters RFC 3986 does not allow, and broken escapes.
        LinkCase{"orvane-tools://open/a bc", std::nullopt}, LinkCase{"orvane-tools://open/abc%", std::nullopt},
        LinkCase{"orvane-tools://open/abc%2", std::nullopt}, LinkCase{"orvane-tools://open/abc%zz", std::nullopt},
        LinkCase{"orvane-tools://open:80x/abc", std::nullopt}, LinkCase{"orvane-tools://[open/abc", std::nullopt},
        LinkCase{"orvane-tools://open/a#b#c", std::nullopt},
        // Decoded parts must be UTF-8 text without U+0000.
        LinkCase{"orvane-tools://open?tool=%00abc", std::nullopt}, LinkCase{"orvane-tools://open/%FFabc", std::nullopt},
        LinkCase{"orvane-tools://open?tool=%C3", std::nullopt}, LinkCase{"orvane-tools://op%00en/abc", std::nullopt}));

TEST(DeepLinkCommand, RawBytesOutsideTheURICharactersAreRefused) {
    // The explicit length keeps the zero byte and what follows: 20 characters of prefix, ab, the
    // zero byte and c make 24. Built from the literal alone, the string would stop at ab and be a
    // valid link.
    EXPECT_EQ(Command::parse(std::string("orvane-tools://open/ab\0c", 24)), std::nullopt);
    // These are the bytes of 画, which the table accepts when written as %E7%94%BB.
    EXPECT_EQ(Command::parse("orvane-tools://open/\xE7\x94\xBB"), std::nullopt);
    // Trimming works on decoded values, so %0A at the end of an id is dropped while a bare newline
    // is refused.
    EXPECT_EQ(Command::parse("orvane-tools://open/abc\n"), std::nullopt);
}

TEST(DeepLinkCommand, LengthIsBounded) {
    std::string prefix = "orvane-tools://open/";
    // The prefix counts toward the limit: it takes 20 characters, leaving kMaxLength - 20 for the
    // id. This link is exactly at the limit, and one more character is refused.
    std::string fits = prefix + std::string(Command::kMaxLength - prefix.size(), 'a');
    auto parsed = Command::parse(fits);
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(parsed->as<Command::OpenTool>());
    EXPECT_EQ(parsed->as<Command::OpenTool>()->id.size(), Command::kMaxLength - prefix.size());
    EXPECT_EQ(Command::parse(fits + "a"), std::nullopt);
}

TEST(DeepLinkCommand, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(Command::scheme, "orvane-tools");
    EXPECT_NE(Command::openTool("abc"), Command::updateTool("abc"));
    EXPECT_NE(Command::openTool("abc"), Command::openTool("ABC"));
    // An empty from item gives an empty source, a missing one gives none; the two must stay
    // distinct.
    EXPECT_NE(Command::discover(std::nullopt), Command::discover(""));
    EXPECT_EQ(Command::discover("x"), Command::discover("x"));
}

}  // namespace
}  // namespace orvane
