#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "app/app/icon_files.hpp"
#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Tool commands --------------------------------------------------------------

void ToolsHubStore::togglePin(const ManagedTool& tool) {
    AppPreferences updated = preferences_;
    const std::string key = text::lowercased(tool.id);
    auto found = std::find_if(updated.pinnedToolIds.begin(), updated.pinnedToolIds.end(),
                              [&](const std::string& pin) { return text::lowercased(pin) == key; });
    if (found != updated.pinnedToolIds.end()) {
        updated.pinnedToolIds.erase(found);
    } else {
        updated.pinnedToolIds.push_back(tool.id);
    }
    setPreferences(updated);
    savePreferences();
    refreshFollowUp();
}

void ToolsHubStore::setChannel(ReleaseChannel channel, const ManagedTool& tool) {
    AppPreferences updated = preferences_;
    updated.toolChannels.insert_or_assign(tool.id, channel);
    setPreferences(updated);
    savePreferences();
    refreshFollowUp();
}

void ToolsHubStore::toggleDeveloperMode() {
    AppPreferences updated = preferences_;
    updated.developerModeEnabled = !updated.developerModeEnabled;
    if (!updated.developerModeEnabled) {
        if (popoverTab_ == PopoverTab::workspace) setPopoverTab(PopoverTab::all);
        if (selectedDestination_ == SidebarDestination::workspace()) setSelectedDestination(SidebarDestination::all());
    }
    setPreferences(updated);
    savePreferences();
    refreshFollowUp();
}

void ToolsHubStore::openTool(const ManagedTool& tool) { engine_->openTool(tool); }

void ToolsHubStore::terminateTool(const ManagedTool& tool, bool force) {
    if (engine_->terminateTool(tool, force)) {
        const QString name = q(tool.displayNameZh());
        showBanner(
            force ? QStringLiteral("已强制关闭 ") + name : QStringLiteral("正在关闭 ") + name + QStringLiteral("…"),
            false);
    }
    resyncAfter(std::chrono::milliseconds(450));
}

void ToolsHubStore::terminateAllRunningTools() {
    const int count = engine_->terminateAllRunning(tools_);
    if (count > 0) {
        showBanner(QStringLiteral("已向 ") + QString::number(count) + QStringLiteral(" 款运行中的应用发送关闭指令"),
                   false);
    }
    resyncAfter(std::chrono::milliseconds(550));
}

void ToolsHubStore::relaunchTool(const ManagedTool& tool) {
    engine_->relaunchTool(tool);
    showBanner(QStringLiteral("正在重启 ") + q(tool.displayNameZh()) + QStringLiteral("…"), false);
    resyncAfter(std::chrono::milliseconds(900));
}

void ToolsHubStore::revealInFinder(const std::filesystem::path& url) { engine_->revealInFinder(url); }

void ToolsHubStore::openInTerminal(const QString& folderPath) {
    if (folderPath.isEmpty() || !QFileInfo(folderPath).isDir()) return;
    // The desktop's chosen terminal, started in the folder; no shell in between.
    services_.startDetached(QStringLiteral("x-terminal-emulator"), {}, folderPath);
}

QString ToolsHubStore::privacySettingsAddress(const QString& permission) {
    const QString base = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy");
    if (permission == QStringLiteral("screenRecording")) return base + QStringLiteral("_ScreenCapture");
    if (permission == QStringLiteral("accessibility")) return base + QStringLiteral("_Accessibility");
    if (permission == QStringLiteral("fullDiskAccess")) return base + QStringLiteral("_AllFiles");
    return base;
}

void ToolsHubStore::openPrivacySettings(const QString& permission) {
    // A button that does nothing would leave the user guessing.
    const QUrl address(privacySettingsAddress(permission));
    if (!services_.openSettingsPane || !services_.openSettingsPane(address)) {
        showBanner(QStringLiteral("此系统没有对应的权限设置面板"), true);
    }
}

void ToolsHubStore::exportCatalogWithSavePanel() {
    panels_->chooseSaveFile(QStringLiteral("导出 Orvane catalog.json"), QStringLiteral("catalog.json"),
                            [guard = QPointer(this)](std::optional<QString> path) {
                                if (!guard || !path || path->isEmpty()) return;
                                auto written = guard->engine_->exportCatalogJSON(guard->tools_, path->toStdString());
                                if (written) {
                                    guard->showBanner(QStringLiteral("已导出清单至 ") + QFileInfo(*path).fileName(),
                                                      false);
                                } else {
                                    guard->showBanner(QStringLiteral("导出失败：") + q(written.error()), true);
                                }
                            });
}

void ToolsHubStore::addWorkspaceFolderWithPanel() {
    panels_->chooseFolder(QStringLiteral("选择本地工具工作区目录"),
                          [guard = QPointer(this)](std::optional<QString> path) {
                              if (!guard || !path || path->isEmpty()) return;
                              const std::string folder = path->toStdString();
                              AppPreferences updated = guard->preferences_;
                              if (std::find(updated.workspacePaths.begin(), updated.workspacePaths.end(), folder) !=
                                  updated.workspacePaths.end())
                                  return;
                              updated.workspacePaths.push_back(folder);
                              updated.developerModeEnabled = true;
                              guard->setPreferences(updated);
                              guard->savePreferences();
                              guard->refreshFollowUp();
                          });
}

std::optional<QImage> ToolsHubStore::icon(const ManagedTool& tool) {
    auto cached = iconCache_.find(tool.bundleId);
    if (cached != iconCache_.end()) return cached->second;
    if (iconLookups_.count(tool.bundleId)) return std::nullopt;

    std::optional<QString> file;
    QString bundlePath;
    if (tool.installed) {
        bundlePath = q(tool.installed->bundleURL.string());
    } else if (tool.localProject && tool.localProject->iconPath) {
        file = q(*tool.localProject->iconPath);
    } else {
        return std::nullopt;
    }
    iconLookups_.insert(tool.bundleId);
    runOnPool(
        [decode = services_.decodeIcon, bundlePath, file] {
            const std::optional<QString> path = bundlePath.isEmpty() ? file : bundleIconFile(bundlePath);
            return path ? decode(*path) : QImage();
        },
        [this, bundleId = tool.bundleId, bundlePath](QImage image) {
            iconLookups_.erase(bundleId);
            if (image.isNull() && !bundlePath.isEmpty()) image = services_.fileIcon(bundlePath);
            if (image.isNull()) return;  // looked up again next time
            iconCache_[bundleId] = std::move(image);
            emit iconCacheChanged();
        });
    return std::nullopt;
}

}  // namespace orvane::app
