#include "app/popover/popover_model.hpp"

#include <array>

#include "core/text/unicode_text.hpp"

namespace orvane::app {

bool isRunning(const ManagedTool& tool) { return tool.installed && tool.installed->isRunning; }

std::vector<PopoverSection> groupPopoverTools(std::vector<ManagedTool> filtered, bool workspaceTab) {
    // Indexed by the numeric value of PopoverGroupKind, from update at 0 to other at 3. Reordering
    // the enum affects the index 1 used below, and a fifth kind would need a larger array.
    std::array<std::vector<ManagedTool>, 4> groups;
    for (auto& tool : filtered) {
        PopoverGroupKind kind;
        // The first match wins, so the order of these tests decides where a tool lands when
        // several hold.
        if (tool.hasUpdate()) {
            kind = PopoverGroupKind::update;
        } else if (isRunning(tool)) {
            kind = PopoverGroupKind::running;
        } else if (tool.isInstalled()) {
            kind = PopoverGroupKind::idle;
        } else {
            kind = PopoverGroupKind::other;
        }
        groups[static_cast<std::size_t>(kind)].push_back(std::move(tool));
    }

    // Read before `add` moves the groups out. It picks the idle title: "已安装" when no running
    // section is shown, otherwise "未运行". A running tool with an update sits in the update group
    // and does not count here.
    const bool runningGroupEmpty = groups[1].empty();
    std::vector<PopoverSection> sections;
    auto add = [&](PopoverGroupKind kind, std::string title, GroupDot dot, std::string prefix, bool inRunning) {
        auto& tools = groups[static_cast<std::size_t>(kind)];
        if (tools.empty()) return;
        sections.push_back({kind, std::move(title), dot, std::move(prefix), inRunning, std::move(tools)});
    };
    // The order of these calls is the display order; a group without tools adds no section.
    add(PopoverGroupKind::update, "可更新", GroupDot::accent, "update", false);
    add(PopoverGroupKind::running, "运行中", GroupDot::green, "running", true);
    add(PopoverGroupKind::idle, runningGroupEmpty ? "已安装" : "未运行", GroupDot::none, "idle", false);
    add(PopoverGroupKind::other, workspaceTab ? "未安装的本地项目" : "可发现与本地源码", GroupDot::none, "other",
        false);
    return sections;
}

std::string rowIdentity(const std::string& idPrefix, const std::string& toolId) { return idPrefix + "-" + toolId; }

EmptyStateTexts popoverEmptyState(const std::string& rawSearchText) {
    if (rawSearchText.empty()) return {"暂无工具", "请检查软件源或开启开发者模式扫描本地项目"};
    return {"未找到匹配工具", "换一个中文名或英文关键词试试"};
}

// A reported fraction passes through as it is, 0 included; only a missing one becomes 0.3.
double capsuleRingValue(const ToolTaskProgress& progress) { return progress.fraction.value_or(0.3); }

std::string capsuleTitle(const ToolTaskProgress& progress) {
    return progress.toolName + " · " + std::string(progress.phase.rawValue());
}

std::string moreTasksText(std::size_t hiddenCount) { return "另有 " + std::to_string(hiddenCount) + " 项任务"; }

std::string updateAllTitle(int updatableCount) { return "全部更新 (" + std::to_string(updatableCount) + ")"; }

std::string runningPillText(std::size_t runningCount) { return "运行中 " + std::to_string(runningCount); }

// The result points into `activeTasks`, so it must not outlive that map or the entry found. If
// both ids have an entry, the one under the tool id wins; with neither the result is null.
const ToolTaskProgress* runningTaskFor(const ManagedTool& tool,
                                       const std::map<std::string, ToolTaskProgress>& activeTasks) {
    if (auto it = activeTasks.find(tool.id); it != activeTasks.end()) return &it->second;
    if (auto it = activeTasks.find(tool.bundleId); it != activeTasks.end()) return &it->second;
    return nullptr;
}

RowStateLine rowStateLine(const ManagedTool& tool, bool inRunningGroup,
                          const std::optional<std::string>& countdownText) {
    RowStateLine line;
    // Null when the tool has no manifest or the lookup finds no release; the branches below then
    // fall through to the local project or the tagline.
    const ReleaseChannelInfo* release = tool.manifest ? tool.manifest->release(tool.selectedChannel) : nullptr;
    if (tool.installed) {
        line.leadingKind = RowStateLine::Leading::installedVersion;
        line.leading = "v" + tool.installed->version;
        // Left out in the running group, where the section title already says so. A running tool
        // listed under updates still gets the pill.
        line.runningPill = tool.installed->isRunning && !inRunningGroup;
        if (countdownText) line.countdown = "· " + *countdownText;
    } else if (release) {
        line.leadingKind = RowStateLine::Leading::availableVersion;
        line.leading = "可装 v" + release->version;
    } else if (tool.localProject) {
        line.leadingKind = RowStateLine::Leading::sourceBranch;
        const auto& branch = tool.localProject->gitBranch;
        // A missing and an empty branch name are treated alike, both shown as "main".
        line.leading = "源码 · " + (branch && !branch->empty() ? *branch : std::string("main"));
    } else {
        line.leadingKind = RowStateLine::Leading::tagline;
        line.leading = tool.tagline();
    }
    // The update and changes pills are set apart from the leading text, so an installed tool with
    // a local project can carry both. Version 1.4.0 gives "→ v1.4.0", and three changed files give
    // "3 改动".
    if (auto status = tool.status(); status.kind() == ToolInstallStatus::Kind::updateAvailable) {
        line.updatePill = "→ v" + status.availableVersion().value_or("");
    }
    if (tool.localProject && tool.localProject->gitDirtyCount >= 1) {
        line.changesPill = std::to_string(tool.localProject->gitDirtyCount) + " 改动";
    }
    return line;
}

// Lowercasing serves only the comparison; the name is returned with its own casing. "Notes" beside
// "notes" gives nothing.
std::optional<std::string> secondaryName(const ManagedTool& tool) {
    auto en = tool.displayNameEn();
    if (text::lowercased(en) == text::lowercased(tool.displayNameZh())) return std::nullopt;
    return en;
}

PrimaryControl primaryControl(const ManagedTool& tool) {
    if (tool.hasUpdate()) return PrimaryControl::update;
    if (isRunning(tool)) return PrimaryControl::quitAndSwitch;
    if (tool.isInstalled()) return PrimaryControl::open;
    // Reached only by tools that are not installed. When both ways are open, a remote install is
    // preferred to a local build.
    if (tool.canInstallFromRemote()) return PrimaryControl::install;
    if (tool.canBuildLocally()) return PrimaryControl::build;
    return PrimaryControl::none;
}

namespace {

// Leaves idleMinutes and snapshotId empty; the idle and rollback entries fill in theirs
// afterwards.
RowCommand command(RowCommand::Kind kind, const ManagedTool& tool) { return RowCommand{kind, tool, std::nullopt, {}}; }

MenuEntry item(std::string title, RowCommand cmd, bool destructive = false, bool checked = false) {
    return MenuEntry{MenuEntry::Kind::action, std::move(title), destructive, checked, std::move(cmd), {}};
}

// A divider goes before an item only when something precedes it, and never twice.
void addSeparator(std::vector<MenuEntry>& entries) {
    if (!entries.empty() && entries.back().kind != MenuEntry::Kind::separator) {
        entries.push_back(MenuEntry::separator());
    }
}

}  // namespace

// Unlike the main control, this ignores updates and remote installs: an installed tool opens even
// with an update waiting, and an absent one is built if it can be, otherwise nothing happens.
std::optional<RowCommand> doubleClickCommand(const ManagedTool& tool) {
    if (tool.isInstalled()) return command(RowCommand::Kind::open, tool);
    if (tool.canBuildLocally()) return command(RowCommand::Kind::devBuild, tool);
    return std::nullopt;
}

std::vector<MenuEntry> idleAutoQuitSubmenu(const ManagedTool& tool, const AppPreferences& preferences) {
    // Keeps "no entry for this tool" apart from a stored 0: the first follows the global setting,
    // the second means never.
    std::optional<std::int64_t> override;
    if (auto it = preferences.toolIdleAutoQuitMinutes.find(tool.id); it != preferences.toolIdleAutoQuitMinutes.end()) {
        override = it->second;
    }
    auto set = [&](std::optional<std::int64_t> minutes) {
        RowCommand cmd = command(RowCommand::Kind::setIdleOverride, tool);
        cmd.idleMinutes = minutes;
        return cmd;
    };

    std::vector<MenuEntry> entries;
    std::string follow = preferences.idleAutoQuitEnabled
                             ? "跟随全局（" + std::to_string(preferences.idleAutoQuitDefaultMinutes) + " 分钟）"
                             : std::string("跟随全局（未开启）");
    entries.push_back(item(std::move(follow), set(std::nullopt), false, !override.has_value()));
    entries.push_back(MenuEntry::separator());
    for (std::int64_t minutes : {15, 30, 60}) {
        // Ticked only on an exact match. A stored 45 matches none of the choices, so no entry in
        // the submenu is ticked.
        entries.push_back(item(std::to_string(minutes) + " 分钟不用自动退出", set(minutes), false,
                               override.has_value() && *override == minutes));
    }
    entries.push_back(MenuEntry::separator());
    // A stored value of zero or below means "never", as the idle monitor reads it.
    entries.push_back(item("永不自动退出", set(0), false, override.has_value() && *override <= 0));
    return entries;
}

std::vector<MenuEntry> rowMenuEntries(const ManagedTool& tool, const AppPreferences& preferences) {
    using K = RowCommand::Kind;
    const bool installed = tool.isInstalled();
    const bool running = isRunning(tool);
    const bool project = tool.localProject.has_value();
    std::vector<MenuEntry> entries;

    if (installed) entries.push_back(item("打开 " + tool.displayNameZh(), command(K::open, tool)));
    if (running) {
        entries.push_back(item("关闭应用", command(K::quit, tool)));
        entries.push_back(item("重启应用", command(K::relaunch, tool)));
        entries.push_back(item("强制退出", command(K::forceQuit, tool), true));
    }
    if (installed) {
        addSeparator(entries);
        entries.push_back(MenuEntry{MenuEntry::Kind::submenu, "闲置自动退出", false, false, std::nullopt,
                                    idleAutoQuitSubmenu(tool, preferences)});
    }
    // Update and install exclude each other. For a tool that is not installed, the install entry
    // can be the first in the menu.
    if (tool.hasUpdate()) {
        entries.push_back(item("更新至最新版", command(K::update, tool)));
    } else if (!installed && tool.canInstallFromRemote()) {
        entries.push_back(item("安装", command(K::install, tool)));
    }
    if (project) {
        // Adds nothing while the menu is still empty, so a tool known only as a local project
        // starts directly with the build entry.
        addSeparator(entries);
        entries.push_back(item("本地构建并原地安装", command(K::devBuild, tool)));
        entries.push_back(item("在访达中显示源码", command(K::revealSource, tool)));
        entries.push_back(item("在终端中打开源码", command(K::openSourceInTerminal, tool)));
    }
    if (!tool.backups.empty()) {
        addSeparator(entries);
        MenuEntry rollback{MenuEntry::Kind::submenu, "回滚至历史版本", false, false, std::nullopt, {}};
        for (const auto& snapshot : tool.backups) {
            RowCommand cmd = command(K::rollback, tool);
            // The snapshot id is what tells these otherwise equal commands apart; entries keep the
            // order of `backups`.
            cmd.snapshotId = snapshot.id;
            rollback.children.push_back(item("v" + snapshot.version + "（" + snapshot.sourceLabel + "）", cmd));
        }
        entries.push_back(std::move(rollback));
    }
    // The pin and detail entries follow for every tool, so this divider never ends the menu and
    // the menu is never empty.
    addSeparator(entries);
    entries.push_back(item(tool.isPinned ? "取消置顶" : "置顶显示", command(K::togglePin, tool)));
    entries.push_back(item("在主窗口查看详情", command(K::showInMainWindow, tool)));
    if (installed) {
        entries.push_back(item("在访达中显示 .app", command(K::revealApp, tool)));
        // Keeps uninstalling last, behind its own divider and marked destructive.
        addSeparator(entries);
        entries.push_back(item("移至废纸篓卸载", command(K::uninstall, tool), true));
    }
    return entries;
}

}  // namespace orvane::app
