/*
 * Checks makeUUIDString for form, uniqueness and spread of digits over 5000 results, and
 * isUUIDString for accepting that upper-case form and refusing near misses.
 */
#include "core/text/uuid.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace orvane::text {
namespace {

TEST(UUID, UpperCaseVersion4FormAndUnique) {
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    // One set for each position of the 36-character form. The regex assertion in the loop keeps p
    // below 36 when they are filled.
    std::vector<std::set<char>> digitsAt(36);
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i) {
        const std::string uuid = makeUUIDString();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        seen.insert(uuid);
        for (std::size_t p = 0; p < uuid.size(); ++p) digitsAt[p].insert(uuid[p]);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCount));
    // Every random digit must actually vary: a stuck byte would pass the form check.
    for (std::size_t p = 0; p < digitsAt.size(); ++p) {
        if (p == 8 || p == 13 || p == 18 || p == 23) continue;  // hyphens
        if (p == 14) continue;                                  // version digit
        // Over 5000 draws, the chance that one of 16 equally likely digits never appears is about
        // (15/16)^5000, practically zero, so the exact count can be required.
        const std::size_t expected = p == 19 ? 4 : 16;         // variant digit: 8, 9, A, B
        EXPECT_EQ(digitsAt[p].size(), expected) << "position " << p;
    }
}

TEST(UUID, RecognisesOnlyItsOwnForm) {
    EXPECT_TRUE(isUUIDString(makeUUIDString()));
    EXPECT_TRUE(isUUIDString("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0"));
    // Covers lower case, one digit too few or too many, a plus sign for a hyphen, and G as a
    // digit.
    for (const char* other : {"", "keep", "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F",
                              "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F00", "0F1E2D3C+4B5A-4968-8776-A5B4C3D2E1F0",
                              "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1G0", "../../../../../../../../../../../../"}) {
        EXPECT_FALSE(isUUIDString(other)) << other;
    }
}

}  // namespace
}  // namespace orvane::text
