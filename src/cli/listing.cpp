/*
 * Turns a refresh snapshot or a list of scanned projects into finished lines of text and leaves
 * the printing to the caller. For a tool list, filterTools picks the tools and listLine then
 * formats them one at a time. Names, versions and branches pass through visibleText on their way
 * into a line, and the dirty count is appended by dirtyMark in both kinds of project bracket.
 */
#include "cli/listing.hpp"

#include "cli/terminal_text.hpp"
#include "core/text/byte_count.hpp"

namespace orvane::cli {

namespace {

// " *3" for a dirty count of 3; nothing when clean.
std::string dirtyMark(std::int64_t count) { return count >= 1 ? " *" + std::to_string(count) : std::string(); }

}  // namespace

std::vector<std::string> statusLines(const RefreshSnapshot& snapshot) {
    // The counts overlap: an installed tool with an update and a local project can raise all
    // three, so they need not add up to the total.
    std::size_t installed = 0;
    std::size_t updates = 0;
    std::size_t buildable = 0;
    for (const ManagedTool& tool : snapshot.tools) {
        if (tool.isInstalled()) ++installed;
        if (tool.hasUpdate()) ++updates;
        if (tool.canBuildLocally()) ++buildable;
    }
    return {
        "Orvane Tools",
        "已纳管工具：" + std::to_string(snapshot.tools.size()) + " | 已安装：" + std::to_string(installed) +
            " | 可更新：" + std::to_string(updates) + " | 本地源码仓：" + std::to_string(buildable),
        "历史回滚备份占用：" + text::fileByteCount(snapshot.backupTotalBytes),
    };
}

// The pointers lead into `tools`, which must outlive the result and not be resized meanwhile. With
// no filter set, every tool is kept.
std::vector<const ManagedTool*> filterTools(const std::vector<ManagedTool>& tools, const ListFilter& filter) {
    std::vector<const ManagedTool*> kept;
    for (const ManagedTool& tool : tools) {
        if (filter.installedOnly && !tool.isInstalled()) continue;
        if (filter.updatesOnly && !tool.hasUpdate()) continue;
        if (filter.buildableOnly && !tool.canBuildLocally()) continue;
        kept.push_back(&tool);
    }
    return kept;
}

std::string listLine(const ManagedTool& tool) {
    // Made visible first and padded second, so the column width is measured on the text that is
    // shown.
    std::string line = padOrCut(visibleText(tool.id), 12);
    line += " " + visibleText(tool.displayNameZh()) + " (" + visibleText(tool.displayNameEn()) + ")  ";
    if (tool.installed) {
        line += "v" + visibleText(tool.installed->version);
        if (tool.installed->isRunning) line += " ●运行中";
    } else {
        line += "未安装";
    }
    // Branch "main" with 3 changes gives " [main *3]"; a clean project without a known branch
    // gives " [git]".
    if (tool.localProject) {
        const LocalWorkspaceProject& project = *tool.localProject;
        line += " [" + (project.gitBranch ? visibleText(*project.gitBranch) : std::string("git")) +
                dirtyMark(project.gitDirtyCount) + "]";
    }
    return line;
}

std::vector<std::string> devScanLines(const std::vector<LocalWorkspaceProject>& projects) {
    std::vector<std::string> lines;
    // One more than the projects, for the count line, which is there even when none was found.
    lines.reserve(projects.size() + 1);
    lines.push_back("扫描到 " + std::to_string(projects.size()) + " 个本地 Swift 工具项目：");
    for (const LocalWorkspaceProject& project : projects) {
        std::string line = "  - " + padOrCut(visibleText(project.folderName), 14) + " ";
        line += visibleText(project.displayNameZh ? *project.displayNameZh : project.displayNameEn);
        line += "  " + (project.bundleId ? visibleText(*project.bundleId) : std::string("(未声明 BundleID)"));
        line += "  [" + (project.gitBranch ? visibleText(*project.gitBranch) : std::string("-")) +
                dirtyMark(project.gitDirtyCount) + "]";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace orvane::cli
