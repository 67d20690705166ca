/*
 * Checks how defaultDataDirectory() chooses its folder from XDG_DATA_HOME and HOME, which
 * ScopedEnv overrides before each call. An absolute XDG_DATA_HOME wins, HOME with .local/share
 * comes next, and with both unset either an absolute path or an error text is accepted.
 */
#include "core/platform/data_directory.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

using orvane::testing::ScopedEnv;

TEST(DataDirectory, PrefersAbsoluteXdgDataHomeThenHome) {
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        std::string expected;
    };
    // An empty or relative XDG_DATA_HOME counts as unset: "relative/dir" with /home/u gives
    // /home/u/.local/share/OrvaneTools, not a path that depends on the working directory.
    const Case cases[] = {
        {"/x/data", "/home/u", "/x/data/OrvaneTools"},
        {std::nullopt, "/home/u", "/home/u/.local/share/OrvaneTools"},
        {"", "/home/u", "/home/u/.local/share/OrvaneTools"},
        {"relative/dir", "/home/u", "/home/u/.local/share/OrvaneTools"},
    };
    for (const auto& c : cases) {
        // Both variables are overridden in each round, or values from the test run's own
        // environment could decide the result.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto dir = defaultDataDirectory();
        ASSERT_TRUE(dir.hasValue());
        EXPECT_EQ(dir->string(), c.expected) << (c.xdg ? *c.xdg : "<unset>");
    }
}

TEST(DataDirectory, WithoutHomeFallsBackToPasswordDatabase) {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    auto dir = defaultDataDirectory();
    // Either the account's home from the password database, or a clear error; never a crash.
    if (dir) {
        EXPECT_EQ(dir->filename(), "OrvaneTools");
        EXPECT_TRUE(dir->is_absolute());
    } else {
        EXPECT_FALSE(dir.error().empty());
    }
}

}  // namespace
}  // namespace orvane::platform
