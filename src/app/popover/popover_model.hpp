#pragma once
// What the tray popover shows, as plain values: the four groups of the tool
// list, the empty state, the task capsules, and for each row its state line,
// its primary control and its action menu. No widget code; the views turn
// these into widgets, and tests check them directly.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models/managed_tool.hpp"
#include "core/models/preferences.hpp"
#include "core/models/task_progress.hpp"

namespace orvane::app {

enum class PopoverGroupKind { update, running, idle, other };
enum class GroupDot { none, accent, green };

struct PopoverSection {
    PopoverGroupKind kind;
    std::string title;
    GroupDot dot = GroupDot::none;
    std::string idPrefix;
    bool inRunningGroup = false;
    std::vector<ManagedTool> tools;  // in the order of the filtered list

    // "全部关闭" sits at the end of the running group's header.
    bool hasQuitAll() const { return kind == PopoverGroupKind::running; }
};

bool isRunning(const ManagedTool& tool);

// Splits the filtered popover list into its non-empty groups, in display
// order. Every tool lands in exactly one group; a running tool with an update
// is listed only under "可更新". `workspaceTab` names the fourth group.
std::vector<PopoverSection> groupPopoverTools(std::vector<ManagedTool> filtered, bool workspaceTab);

// A row's identity: the group's prefix, "-", the tool id. A tool that moves to
// another group is a new row there.
std::string rowIdentity(const std::string& idPrefix, const std::string& toolId);

struct EmptyStateTexts {
    std::string title;
    std::string description;
};
// Chosen by the search text as typed: spaces alone count as a search.
EmptyStateTexts popoverEmptyState(const std::string& rawSearchText);

// The ring of a task capsule: the reported share, else 0.3.
double capsuleRingValue(const ToolTaskProgress& progress);
std::string capsuleTitle(const ToolTaskProgress& progress);
// The line under the capsules for the tasks that get none.
std::string moreTasksText(std::size_t hiddenCount);

std::string updateAllTitle(int updatableCount);
std::string runningPillText(std::size_t runningCount);

// The running task of a row: looked up under the tool id, then the bundle id
// (rollback reports carry the restored app's bundle id).
const ToolTaskProgress* runningTaskFor(const ManagedTool& tool,
                                       const std::map<std::string, ToolTaskProgress>& activeTasks);

struct RowStateLine {
    enum class Leading { installedVersion, availableVersion, sourceBranch, tagline };
    Leading leadingKind = Leading::tagline;
    std::string leading;
    bool runningPill = false;
    std::optional<std::string> countdown;  // already prefixed with "· "
    std::optional<std::string> updatePill;
    std::optional<std::string> changesPill;
};
// `countdownText` is the store's idle countdown for the tool, if any; it is
// shown on installed rows only.
RowStateLine rowStateLine(const ManagedTool& tool, bool inRunningGroup,
                          const std::optional<std::string>& countdownText);

// Names shown on the row: the English one only when it differs from the
// Chinese one other than in letter case.
std::optional<std::string> secondaryName(const ManagedTool& tool);

enum class PrimaryControl { none, update, quitAndSwitch, open, install, build };
PrimaryControl primaryControl(const ManagedTool& tool);

// One thing a row can ask of the store. The tool travels by value, so a
// command stays valid after the row that offered it is gone.
struct RowCommand {
    enum class Kind {
        open,
        quit,
        forceQuit,
        relaunch,
        setIdleOverride,
        update,
        install,
        devBuild,
        revealSource,
        openSourceInTerminal,
        rollback,
        togglePin,
        showInMainWindow,
        revealApp,
        uninstall,
    };
    Kind kind;
    ManagedTool tool;
    std::optional<std::int64_t> idleMinutes;  // setIdleOverride: none = follow the global setting
    std::string snapshotId;                   // rollback

    friend bool operator==(const RowCommand&, const RowCommand&) = default;
};

// What a double click on the row asks for, if anything.
std::optional<RowCommand> doubleClickCommand(const ManagedTool& tool);

struct MenuEntry {
    enum class Kind { action, separator, submenu };
    Kind kind = Kind::action;
    std::string title;
    bool destructive = false;
    bool checked = false;  // drawn with the "checkmark" symbol
    std::optional<RowCommand> command;
    std::vector<MenuEntry> children;  // submenu items

    static MenuEntry separator() { return MenuEntry{Kind::separator, {}, false, false, std::nullopt, {}}; }
};

// The "ellipsis.circle" menu, in display order. Built from the tool and the
// preferences of the moment the menu is opened.
std::vector<MenuEntry> rowMenuEntries(const ManagedTool& tool, const AppPreferences& preferences);
std::vector<MenuEntry> idleAutoQuitSubmenu(const ManagedTool& tool, const AppPreferences& preferences);

}  // namespace orvane::app
