#pragma once
// The lines of the read-only commands: status, list and dev scan. Pure; every
// text that came from a catalog, a bundle or a project is made visible
// (terminal_text.hpp) before it is placed in a column.

#include <string>
#include <vector>

#include "core/actions/tool_action.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/workspace_project.hpp"

namespace orvane::cli {

// The three status lines.
std::vector<std::string> statusLines(const RefreshSnapshot& snapshot);

struct ListFilter {
    bool installedOnly = false;
    bool updatesOnly = false;
    bool buildableOnly = false;
};

// The tools the filters keep, in the given order (the filters apply together).
std::vector<const ManagedTool*> filterTools(const std::vector<ManagedTool>& tools, const ListFilter& filter);

// One line of `orvane list`.
std::string listLine(const ManagedTool& tool);

// The count line and one line per project of `orvane dev scan`.
std::vector<std::string> devScanLines(const std::vector<LocalWorkspaceProject>& projects);

}  // namespace orvane::cli
