// The CLI's argument reading. Input: the arguments, separated by NUL bytes.
// Parsing is a pure function of the words; a command line that is a usage
// error, an unknown command or an unknown subcommand ends the real entry
// point with status 2 and touches no file (the home and data folders stay
// empty).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/orvane_cli.hpp"
#include "fuzz_support.hpp"

using namespace orvane;

namespace {

bool isRefusal(const cli::Command& command) {
    return std::holds_alternative<cli::command::UsageError>(command) ||
           std::holds_alternative<cli::command::UnknownCommand>(command) ||
           std::holds_alternative<cli::command::UnknownSubcommand>(command);
}

// Runs the entry point with standard output and error sent to /dev/null.
int runQuietly(const std::vector<std::string>& arguments) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = ::dup(1);
    const int savedErr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);
    ::dup2(null, 2);
    const int status = cli::OrvaneCLI::main(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ::close(null);
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size > 0) {
        for (std::string_view word : fuzz::splitParts(fuzz::bytesOf(data, size), std::string_view("\0", 1), 16)) {
            arguments.emplace_back(word);
        }
    }
    const cli::Command command = cli::parseCommandLine(arguments);
    FUZZ_CHECK(command.index() == cli::parseCommandLine(arguments).index());
    if (!isRefusal(command)) return 0;

    const std::filesystem::path home = fuzz::scratchFolder() / "home";
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    FUZZ_CHECK(runQuietly(arguments) == 2);
    FUZZ_CHECK(std::filesystem::is_empty(home));
    return 0;
}
