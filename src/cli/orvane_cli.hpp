#pragma once
// The frame of `orvane`: set-up, dispatch of one command, its one refresh,
// its one engine call and its exit status. Commands print through Output;
// the core never prints.
//
// Runs on the main thread. refresh() and execute() block it while they work;
// progress reports arrive on the engine's reporting threads and are printed
// from there. Work the engine leaves on the main queue (a relaunch's reopen)
// runs when main() turns the process's loop queue after the command.

#include <string>
#include <vector>

#include "cli/command_line.hpp"
#include "cli/exit_status.hpp"
#include "cli/output.hpp"
#include "core/actions/tools_engine.hpp"

namespace orvane::cli {

class OrvaneCLI {
public:
    // The whole program: `arguments` without the program path; the exit code.
    static int main(const std::vector<std::string>& arguments);

    OrvaneCLI(const ToolsEngine& engine, Output& output) : engine_(engine), output_(output) {}

    // Runs one parsed command with the preferences loaded at set-up.
    ExitStatus run(const Command& command, const AppPreferences& loaded) const;

private:
    ExitStatus runWithSnapshot(const Command& command, const AppPreferences& runPreferences,
                               const RefreshSnapshot& snapshot) const;
    ExitStatus execute(const ToolAction& action, const RefreshSnapshot& snapshot,
                       const AppPreferences& runPreferences) const;
    ExitStatus quit(const command::Quit& command, const RefreshSnapshot& snapshot) const;
    ExitStatus exportCatalog(const command::CatalogExport& command, const RefreshSnapshot& snapshot) const;
    ExitStatus devScan(const command::DevScan& command, const AppPreferences& loaded) const;

    const ToolsEngine& engine_;
    Output& output_;
};

// The tool `orvane quit` means: the first whose id, English name or Chinese
// name (tried in that order for each tool) equals the operand, ignoring case.
const ManagedTool* findToolToQuit(const std::string& operand, const std::vector<ManagedTool>& tools);

}  // namespace orvane::cli
