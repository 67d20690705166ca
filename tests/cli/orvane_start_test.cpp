// What the real binary loads when it starts: the libraries that only
// downloads, unpacking, signature checks, the Trash and X11 need are opened
// when first used, so commands that use none of them never load them.
#include <gtest/gtest.h>

#include <sstream>

#include "cli_run.hpp"
#include "core/platform/process/process_runner.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

const std::vector<std::string> kRareLibraries{"libcurl", "libssl", "libcrypto", "libarchive",
                                              "libgio-2.0", "libgobject-2.0", "libglib-2.0", "libxcb"};

std::vector<std::string> linesContainingAny(const std::string& text, const std::vector<std::string>& words) {
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        for (const std::string& word : words) {
            if (line.find(word) != std::string::npos) {
                found.push_back(line);
                break;
            }
        }
    }
    return found;
}

TEST(OrvaneStart, RareLibrariesAreNotOnTheStartUpList) {
    auto dump = platform::PosixProcessRunner().run("/usr/bin/readelf", {"--dynamic", "--wide", ORVANE_CLI}, {});
    ASSERT_TRUE(dump) << dump.error().description();
    ASSERT_EQ(dump->exitCode, 0) << dump->standardError;
    ASSERT_NE(dump->standardOutput.find("(NEEDED)"), std::string::npos);
    EXPECT_EQ(linesContainingAny(dump->standardOutput, kRareLibraries), std::vector<std::string>{});
    std::vector<std::string> linkedIn;
#ifdef ORVANE_CLI_STATIC_ICU
    linkedIn.insert(linkedIn.end(), {"libicu"});
#endif
#ifdef ORVANE_CLI_STATIC_CXX_RUNTIME
    linkedIn.insert(linkedIn.end(), {"libstdc++", "libgcc_s"});
#endif
    // A second, shared copy of ICU beside the linked-in one would split its state.
    EXPECT_EQ(linesContainingAny(dump->standardOutput, linkedIn), std::vector<std::string>{});
}

// The loader says which files it opens (glibc's LD_DEBUG): commands that
// fetch, unpack and check nothing open none of those libraries.
TEST(OrvaneStart, CommandsThatNeedNoneLoadNone) {
    TempDir dir;
    CliHome home(dir.path());
    home.writePreferences(localPreferences({}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"help"}, {"status"}, {"list"}, {"install"}, {"quit", "nope"}}) {
        platform::ProcessOptions options;
        options.environment = home.environment();
        options.environment["LD_DEBUG"] = "files";
        auto run = platform::PosixProcessRunner().run(ORVANE_CLI, args, options);
        ASSERT_TRUE(run) << run.error().description();
        ASSERT_NE(run->standardError.find("calling init"), std::string::npos) << "no loader report";
        EXPECT_EQ(linesContainingAny(run->standardError, kRareLibraries), std::vector<std::string>{}) << args[0];
    }
}

}  // namespace
}  // namespace orvane::testing
