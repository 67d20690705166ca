#include <algorithm>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Actions --------------------------------------------------------------------

std::string ToolsHubStore::guardKey(const ManagedTool& tool) {
    return text::lowercased(tool.bundleId.empty() ? tool.id : tool.bundleId);
}

std::string ToolsHubStore::guardKeyFor(const std::string& lookup, const std::vector<ManagedTool>& tools) {
    if (auto tool = ToolsEngine::findTool(lookup, tools)) return guardKey(*tool);
    return text::lowercased(lookup);
}

bool ToolsHubStore::isBusy(const ManagedTool& tool) const {
    return allToolsBusy_ || busyKeys_.count(guardKey(tool)) > 0;
}

std::vector<std::string> ToolsHubStore::keysFor(const ToolAction& action) const {
    if (auto* a = action.as<ToolAction::Install>()) return {guardKeyFor(a->toolId, tools_)};
    if (auto* a = action.as<ToolAction::Update>()) return {guardKeyFor(a->toolId, tools_)};
    if (auto* a = action.as<ToolAction::Rollback>()) return {guardKeyFor(a->toolId, tools_)};
    if (auto* a = action.as<ToolAction::Uninstall>()) return {guardKeyFor(a->toolId, tools_)};
    if (auto* a = action.as<ToolAction::DevBuildAndInstall>()) return {guardKeyFor(a->toolId, tools_)};
    if (auto* a = action.as<ToolAction::ClearBackups>()) {
        if (a->bundleId) return {text::lowercased(*a->bundleId)};
    }
    return {};
}

void ToolsHubStore::perform(const ToolAction& action) {
    if (shuttingDown_) return;
    const bool clearsAll = action.as<ToolAction::ClearBackups>() && !action.as<ToolAction::ClearBackups>()->bundleId;
    if (allToolsBusy_ || (clearsAll && !busyKeys_.empty())) {
        showBanner(QStringLiteral("已有操作正在进行，请稍后再试"), true);
        return;
    }
    std::vector<ManagedTool> tools = tools_;
    std::vector<std::string> keys;
    if (action.as<ToolAction::UpdateAll>()) {
        // Busy tools sit this one out; the others are held for its duration.
        std::erase_if(tools, [&](const ManagedTool& tool) { return busyKeys_.count(guardKey(tool)) > 0; });
        for (const ManagedTool& tool : tools) {
            if (tool.hasUpdate()) keys.push_back(guardKey(tool));
        }
    } else {
        keys = keysFor(action);
        for (const std::string& key : keys) {
            if (busyKeys_.count(key)) {
                std::string lookup = key;
                std::visit(
                    [&](const auto& a) {
                        if constexpr (requires { a.toolId; }) lookup = a.toolId;
                    },
                    action.value);
                const auto tool = ToolsEngine::findTool(lookup, tools_);
                showBanner(
                    (tool ? q(tool->displayNameZh()) : q(lookup)) + QStringLiteral(" 已有操作正在进行，请稍后再试"),
                    true);
                return;
            }
        }
    }

    auto run = std::make_shared<ActionRun>();
    run->guardKeys = keys;
    run->clearsAll = clearsAll;
    for (const std::string& key : keys) busyKeys_.insert(key);
    if (clearsAll) allToolsBusy_ = true;
    ++runningActions_;
    actionRuns_.push_back(run);

    runAction(run, action, std::move(tools), [this, run](ActionReceipt receipt) { finishAction(run, receipt); });
}

void ToolsHubStore::drainProgress(const std::shared_ptr<ActionRun>& run) {
    std::map<std::string, ToolTaskProgress> reports;
    {
        std::lock_guard lock(run->mutex);
        reports.swap(run->pending);
        run->posted = false;
    }
    if (reports.empty()) return;
    ActiveTasks tasks = activeTasks_;
    for (auto& [key, report] : reports) {
        run->reportedKeys.insert(key);
        tasks[key] = std::move(report);
    }
    setActiveTasks(std::move(tasks));
}

void ToolsHubStore::finishAction(const std::shared_ptr<ActionRun>& run, const ActionReceipt& receipt) {
    drainProgress(run);
    if (!receipt.succeeded) {
        // The engine reports no failed phase: close what this action left open.
        ActiveTasks tasks = activeTasks_;
        for (const std::string& key : run->reportedKeys) {
            auto found = tasks.find(key);
            if (found == tasks.end() || isFinished(found->second)) continue;
            found->second.phase = TaskPhase::failed;
            found->second.message = receipt.message;
        }
        setActiveTasks(std::move(tasks));
    }
    for (const std::string& key : run->guardKeys) busyKeys_.erase(key);
    if (run->clearsAll) allToolsBusy_ = false;
    std::erase(actionRuns_, run);
    --runningActions_;
    if (shuttingDown_) {
        markFinished();
        return;
    }
    showBanner(q(receipt.message), !receipt.succeeded);
    refreshFollowUp([this] { after(kTaskCleanupDelay, [this] { removeFinishedTasks(); }); });
}

void ToolsHubStore::removeFinishedTasks() {
    ActiveTasks tasks = activeTasks_;
    std::erase_if(tasks, [](const auto& entry) { return isFinished(entry.second); });
    setActiveTasks(std::move(tasks));
}

bool ToolsHubStore::inCriticalStep() const {
    return std::any_of(actionRuns_.begin(), actionRuns_.end(),
                       [](const auto& run) { return run->processGroup && run->processGroup->inCriticalStep(); });
}

void ToolsHubStore::markFinished() {
    if (shuttingDown_ && runningActions_ == 0) emit allActionsFinished();
}

void ToolsHubStore::beginShutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    if (updateSchedulerTask_) scheduler_->cancel(*updateSchedulerTask_);
    if (idleMonitorTask_) scheduler_->cancel(*idleMonitorTask_);
    updateSchedulerTask_.reset();
    idleMonitorTask_.reset();
    ++schedulerGeneration_;
    if (monitor_) monitor_->stop();
    for (const auto& run : actionRuns_) {
        if (run->processGroup) run->processGroup->terminate();
    }
    if (runningActions_ == 0) runAfterTurn([this] { emit allActionsFinished(); });
}

void ToolsHubStore::showBanner(const QString& message, bool isError) { setBanner(message, isError, false); }

void ToolsHubStore::showNotice(const QString& message) { setBanner(message, false, true); }

void ToolsHubStore::setBanner(const QString& message, bool isError, bool isNotice) {
    const BannerState before = bannerState();
    bannerMessage_ = message;
    bannerIsError_ = isError;
    bannerIsNotice_ = isNotice;
    emitBannerChanges(before);
    after(kBannerDuration, [this, message] {
        if (bannerMessage_ == message) {
            const BannerState shown = bannerState();
            bannerMessage_.reset();
            // The preferences notice, if any, shows again.
            emitBannerChanges(shown);
        }
    });
}

void ToolsHubStore::savePreferences() {
    auto saved = engine_->savePreferences(preferences_);
    if (!saved) {
        showBanner(QStringLiteral("保存配置失败：") + q(saved.error()), true);
        return;
    }
    preferencesSaved();
}

}  // namespace orvane::app
