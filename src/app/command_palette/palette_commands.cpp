#include "app/command_palette/palette_commands.hpp"

#include <QPointer>

#include "app/app/panel_service.hpp"
#include "app/app/shown_text.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/style.hpp"
#include "core/base/product_config.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

void add(std::vector<PaletteCommand>& table, QString id, QString title, QString subtitle, QString symbol,
         std::function<void()> run) {
    // The initialisers must follow the field order of PaletteCommand. The two empty ones are the
    // folded strings, filled below from c because the parameters have been moved from by then.
    PaletteCommand c{std::move(id), std::move(title), std::move(subtitle), std::move(symbol), std::move(run), {}, {}};
    c.foldedTitle = text::lowercased(c.title.toStdString());
    c.foldedSubtitle = text::lowercased(c.subtitle.toStdString());
    table.push_back(std::move(c));
}

}  // namespace

std::vector<PaletteCommand> paletteCommands(ToolsHubStore& store, PanelService* panels) {
    std::vector<PaletteCommand> table;
    const auto& tools = store.tools();
    table.reserve(6 + tools.size() * 2);
    ToolsHubStore* s = &store;

    add(table, QStringLiteral("cmd.refresh"), QStringLiteral("刷新工具与软件源"),
        QStringLiteral("重新扫描本机应用、本地工作区与远程清单"), QStringLiteral("arrow.clockwise"),
        [s] { s->refresh(true); });
    add(table, QStringLiteral("cmd.quitAll"), QStringLiteral("关闭全部运行中的应用"),
        QStringLiteral("当前有 %1 款 Orvane 应用正在运行").arg(store.runningTools().size()),
        QStringLiteral("stop.circle.fill"), [s] { s->terminateAllRunningTools(); });
    add(table, QStringLiteral("cmd.updateAll"), QStringLiteral("更新全部工具"),
        QStringLiteral("当前有 %1 款工具可更新").arg(store.updatableCount()), QStringLiteral("arrow.down.circle.fill"),
        [s] { s->perform(ToolAction::updateAll()); });
    add(table, QStringLiteral("cmd.toggleDev"),
        store.preferences().developerModeEnabled ? QStringLiteral("关闭开发者模式") : QStringLiteral("开启开发者模式"),
        QStringLiteral("扫描并本地构建已配置的 SwiftPM 工具源码仓"), QStringLiteral("hammer"),
        [s] { s->toggleDeveloperMode(); });
    add(table, QStringLiteral("cmd.exportCatalog"), QStringLiteral("导出 catalog.json 清单"),
        QStringLiteral("生成可发布到 %1/catalog.json 的标准清单").arg(QString::fromUtf8(config::kCatalogHost)),
        QStringLiteral("square.and.arrow.up"), [s] { s->exportCatalogWithSavePanel(); });
    const QString backups = style::byteCount(store.backupTotalBytes());
    add(table, QStringLiteral("cmd.clearBackups"), QStringLiteral("清理历史回滚备份"),
        QStringLiteral("当前备份占用 ") + backups, QStringLiteral("trash"), [s, panels, backups] {
            if (!panels) return;
            const QPointer<ToolsHubStore> guarded(s);
            panels->confirm(Confirmation{QStringLiteral("清理全部历史回滚备份？"),
                                         QStringLiteral("将删除所有工具的回滚备份（当前占用 ") + backups +
                                             QStringLiteral("），之后无法再回滚到这些版本。"),
                                         QStringLiteral("清理")},
                            [guarded](bool accepted) {
                                if (accepted && guarded) guarded->perform(ToolAction::clearBackups());
                            });
        });

    for (const ManagedTool& tool : tools) {
        const QString id = q(tool.id);
        // Names and versions from outside, as every view shows them (and as typed to find them).
        const QString zh = shownText(tool.displayNameZh());
        const QString en = shownText(tool.displayNameEn());
        if (tool.installed && tool.installed->isRunning)
            add(table, QStringLiteral("quit.") + id, QStringLiteral("关闭 %1 (%2)").arg(zh, en),
                QStringLiteral("退出正在运行的实例"), QStringLiteral("xmark.circle.fill"),
                [s, tool] { s->terminateTool(tool, false); });
        if (tool.installed)
            add(table, QStringLiteral("open.") + id, QStringLiteral("打开 %1 (%2)").arg(zh, en),
                QStringLiteral("启动已安装版本 v") + shownText(tool.installed->version), QStringLiteral("play.fill"),
                [s, tool] { s->openTool(tool); });
        if (tool.localProject)
            add(table, QStringLiteral("build.") + id, QStringLiteral("本地构建并安装 ") + zh,
                QStringLiteral("编译 %1 并原子替换 /Applications").arg(shownText(tool.localProject->folderName)),
                QStringLiteral("hammer.fill"),
                [s, toolId = tool.id] { s->perform(ToolAction::devBuildAndInstall(toolId)); });
        if (!tool.backups.empty()) {
            const RollbackSnapshot& newest = tool.backups.front();
            add(table, QStringLiteral("rollback.") + id,
                QStringLiteral("回滚 %1 至 v%2").arg(zh, shownText(newest.version)), shownText(newest.sourceLabel),
                QStringLiteral("clock.arrow.circlepath"), [s, toolId = tool.id, snapshotId = newest.id] {
                    s->perform(ToolAction::rollback(toolId, snapshotId));
                });
        }
    }
    return table;
}

std::vector<PaletteCommand> filterPaletteCommands(const std::vector<PaletteCommand>& table, const QString& query) {
    // Folded by the same function as the table, or upper-case queries would miss: "  Catalog "
    // becomes "catalog" and finds "catalog.json". Trimming makes a query of blanks count as empty.
    const std::string folded = text::lowercased(text::trimmed(query.toStdString()));
    if (folded.empty()) return table;
    std::vector<PaletteCommand> out;
    // Rows are not ranked: a subtitle hit early in the table comes before a title hit further
    // down, which decides what Return runs. A row matching in both places is added once.
    for (const PaletteCommand& c : table)
        if (c.foldedTitle.find(folded) != std::string::npos || c.foldedSubtitle.find(folded) != std::string::npos)
            out.push_back(c);
    return out;
}

}  // namespace orvane::app
