// The `orvane` command-line tool: one command per run (see orvane_cli.hpp).
#include <string>
#include <vector>

#include "cli/orvane_cli.hpp"
#include "cli/output.hpp"

int main(int argc, char** argv) {
    orvane::cli::openClosedStandardDescriptors();
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return orvane::cli::OrvaneCLI::main(arguments);
}
