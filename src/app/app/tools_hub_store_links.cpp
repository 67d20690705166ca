#include "app/app/tools_hub_store_internal.hpp"
#include "core/actions/deep_link_command.hpp"

namespace orvane::app {

// ---- Deep links -----------------------------------------------------------------

std::optional<ManagedTool> ToolsHubStore::matchTool(const std::string& query) const {
    const std::string key = text::lowercased(query);
    for (const ManagedTool& tool : tools_) {
        if (text::lowercased(tool.id) == key || text::lowercased(tool.bundleId) == key ||
            text::lowercased(tool.displayNameEn()) == key || text::lowercased(tool.displayNameZh()) == key)
            return tool;
    }
    return std::nullopt;
}

void ToolsHubStore::handleDeepLink(const QString& url, bool fromNotification) {
    auto command = DeepLinkCommand::parse(url.toStdString());
    if (!command || shuttingDown_) return;
    if (openMainWindowAction_) openMainWindowAction_();
    runAfterTurn([this, command = *command, fromNotification] {
        if (tools_.empty()) {
            refresh(true, [this, command, fromNotification] { routeDeepLink(command, fromNotification); });
        } else {
            routeDeepLink(command, fromNotification);
        }
    });
}

void ToolsHubStore::confirmThenPerform(const ToolAction& action, const QString& actionTitle, const ManagedTool& tool,
                                       bool fromNotification) {
    if (fromNotification) {
        perform(action);
        return;
    }
    Confirmation question;
    question.title = QStringLiteral("来自链接的请求");
    question.text = QStringLiteral("链接请求") + actionTitle + QStringLiteral("「") + q(tool.displayNameZh()) +
                    QStringLiteral("」，是否继续？");
    question.acceptLabel = actionTitle;
    panels_->confirm(question, [guard = QPointer(this), action](bool accepted) {
        if (guard && accepted) guard->perform(action);
    });
}

void ToolsHubStore::routeDeepLink(const DeepLinkCommand& command, bool fromNotification) {
    if (auto* open = command.as<DeepLinkCommand::OpenTool>()) {
        if (auto tool = matchTool(open->id)) {
            setSelectedDestination(SidebarDestination::all());
            setSelectedToolId(tool->id);
        }
        return;
    }
    if (auto* update = command.as<DeepLinkCommand::UpdateTool>()) {
        refresh(true, [this, id = update->id, fromNotification] {
            auto tool = matchTool(id);
            if (!tool) return;
            setSelectedDestination(SidebarDestination::all());
            setSelectedToolId(tool->id);
            if (tool->hasUpdate()) {
                confirmThenPerform(ToolAction::update(tool->id), QStringLiteral("更新"), *tool, fromNotification);
            } else {
                showBanner(q(tool->displayNameZh()) + QStringLiteral(" 已是最新版本"), false);
            }
        });
        return;
    }
    if (auto* install = command.as<DeepLinkCommand::InstallTool>()) {
        auto tool = matchTool(install->id);
        if (!tool) return;
        setSelectedDestination(SidebarDestination::all());
        setSelectedToolId(tool->id);
        if (tool->isInstalled()) return;
        if (tool->canInstallFromRemote()) {
            confirmThenPerform(ToolAction::install(tool->id), QStringLiteral("安装"), *tool, fromNotification);
        } else if (tool->canBuildLocally()) {
            confirmThenPerform(ToolAction::devBuildAndInstall(tool->id), QStringLiteral("构建并安装"), *tool,
                               fromNotification);
        }
        return;
    }
    if (command.as<DeepLinkCommand::Discover>()) {
        setSelectedDestination(SidebarDestination::all());
        return;
    }
    if (command.as<DeepLinkCommand::UpdateAll>()) {
        setSelectedDestination(SidebarDestination::updates());
        refresh(true, [this, fromNotification] {
            const int count = updatableCount();
            if (count == 0) {
                showBanner(QStringLiteral("所有已安装应用均已是最新版本"), false);
                return;
            }
            if (fromNotification) {
                perform(ToolAction::updateAll());
                return;
            }
            Confirmation question;
            question.title = QStringLiteral("来自链接的请求");
            question.text =
                QStringLiteral("链接请求全部更新 ") + QString::number(count) + QStringLiteral(" 款工具，是否继续？");
            question.acceptLabel = QStringLiteral("全部更新");
            panels_->confirm(question, [guard = QPointer(this)](bool accepted) {
                if (guard && accepted) guard->perform(ToolAction::updateAll());
            });
        });
        return;
    }
    if (command.as<DeepLinkCommand::Running>()) {
        setSelectedDestination(SidebarDestination::running());
        syncRunningStates(now());
    }
}

}  // namespace orvane::app
