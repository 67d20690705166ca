#pragma once
// The two selections the views share through the store: the main window's
// sidebar destination and the popover's tab.

#include <array>
#include <optional>
#include <string_view>

#include "core/models/catalog_enums.hpp"

namespace orvane::app {

struct SidebarDestination {
    enum class Kind { all, running, installed, updates, workspace, category, storage };

    Kind kind = Kind::all;
    // Only for Kind::category; ignored otherwise.
    ToolCategory categoryValue = ToolCategory::creative;

    static SidebarDestination all() { return {Kind::all}; }
    static SidebarDestination running() { return {Kind::running}; }
    static SidebarDestination installed() { return {Kind::installed}; }
    static SidebarDestination updates() { return {Kind::updates}; }
    static SidebarDestination workspace() { return {Kind::workspace}; }
    static SidebarDestination category(ToolCategory category) { return {Kind::category, category}; }
    static SidebarDestination storage() { return {Kind::storage}; }

    friend bool operator==(const SidebarDestination& a, const SidebarDestination& b) {
        if (a.kind != b.kind) return false;
        return a.kind != Kind::category || a.categoryValue == b.categoryValue;
    }
};

std::size_t qHash(const SidebarDestination& destination, std::size_t seed = 0);

enum class PopoverTab { installed, all, workspace };

inline constexpr std::array<PopoverTab, 3> kAllPopoverTabs{PopoverTab::installed, PopoverTab::all,
                                                           PopoverTab::workspace};

// The tab's text value, which is also its visible title.
std::string_view popoverTabTitle(PopoverTab tab);
// Exactly one of the three titles; none for any other text.
std::optional<PopoverTab> popoverTabFromTitle(std::string_view title);

}  // namespace orvane::app
