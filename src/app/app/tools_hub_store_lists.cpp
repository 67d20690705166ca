#include <algorithm>
#include <iterator>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Derived lists --------------------------------------------------------------

int ToolsHubStore::updatableCount() const {
    return int(std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.hasUpdate(); }));
}

std::vector<ManagedTool> ToolsHubStore::runningTools() const {
    std::vector<ManagedTool> result;
    std::copy_if(tools_.begin(), tools_.end(), std::back_inserter(result), isRunning);
    return result;
}

int ToolsHubStore::installedCount() const {
    return int(std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.isInstalled(); }));
}

int ToolsHubStore::localProjectCount() const {
    return int(
        std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.canBuildLocally(); }));
}

namespace {
bool inDestination(const ManagedTool& tool, const SidebarDestination& destination) {
    switch (destination.kind) {
        case SidebarDestination::Kind::all:
            return true;
        case SidebarDestination::Kind::running:
            return isRunning(tool);
        case SidebarDestination::Kind::installed:
            return tool.isInstalled();
        case SidebarDestination::Kind::updates:
            return tool.hasUpdate();
        case SidebarDestination::Kind::workspace:
            return tool.canBuildLocally();
        case SidebarDestination::Kind::category:
            return tool.category() == destination.categoryValue;
        case SidebarDestination::Kind::storage:
            return false;
    }
    return false;
}

bool inTab(const ManagedTool& tool, PopoverTab tab) {
    switch (tab) {
        case PopoverTab::installed:
            return tool.isInstalled();
        case PopoverTab::all:
            return true;
        case PopoverTab::workspace:
            return tool.canBuildLocally();
    }
    return false;
}
}  // namespace

template <class Keep>
std::vector<std::size_t> ToolsHubStore::searchedIndices(Keep keep) const {
    const std::string needle = searchNeedle();
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (keep(tools_[i]) && matchesSearch(i, needle)) result.push_back(i);
    }
    return result;
}

std::vector<ManagedTool> ToolsHubStore::toolsAt(const std::vector<std::size_t>& indices) const {
    std::vector<ManagedTool> result;
    result.reserve(indices.size());
    for (std::size_t i : indices) result.push_back(tools_[i]);
    return result;
}

std::vector<std::size_t> ToolsHubStore::filteredMainToolIndices() const {
    return searchedIndices([this](const ManagedTool& tool) { return inDestination(tool, selectedDestination_); });
}

std::vector<std::size_t> ToolsHubStore::filteredPopoverToolIndices() const {
    return searchedIndices([this](const ManagedTool& tool) { return inTab(tool, popoverTab_); });
}

std::vector<ManagedTool> ToolsHubStore::filteredMainTools() const { return toolsAt(filteredMainToolIndices()); }

std::vector<ManagedTool> ToolsHubStore::filteredPopoverTools() const { return toolsAt(filteredPopoverToolIndices()); }

std::optional<ManagedTool> ToolsHubStore::selectedTool() const {
    if (selectedToolId_) {
        for (const ManagedTool& tool : tools_) {
            if (tool.id == *selectedToolId_) return tool;
        }
    }
    const std::string needle = searchNeedle();
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (inDestination(tools_[i], selectedDestination_) && matchesSearch(i, needle)) return tools_[i];
    }
    return std::nullopt;
}

std::vector<ToolTaskProgress> ToolsHubStore::activeTaskList() const {
    std::vector<ToolTaskProgress> result;
    result.reserve(activeTasks_.size());
    for (const auto& [key, report] : activeTasks_) result.push_back(report);
    std::stable_sort(result.begin(), result.end(), [](const ToolTaskProgress& a, const ToolTaskProgress& b) {
        return text::localizedStandardLess(a.toolName, b.toolName);
    });
    return result;
}

std::size_t qHash(const SidebarDestination& destination, std::size_t seed) {
    std::size_t h = std::size_t(destination.kind) * 31 + seed;
    if (destination.kind == SidebarDestination::Kind::category) h = h * 31 + std::size_t(destination.categoryValue);
    return h;
}

std::string_view popoverTabTitle(PopoverTab tab) {
    switch (tab) {
        case PopoverTab::installed:
            return "已安装";
        case PopoverTab::all:
            return "全部工具";
        case PopoverTab::workspace:
            return "本地源码";
    }
    return "";
}

std::optional<PopoverTab> popoverTabFromTitle(std::string_view title) {
    for (PopoverTab tab : kAllPopoverTabs) {
        if (popoverTabTitle(tab) == title) return tab;
    }
    return std::nullopt;
}

}  // namespace orvane::app
