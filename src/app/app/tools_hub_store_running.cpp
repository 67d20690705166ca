#include <algorithm>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Running apps and idle auto-quit --------------------------------------------

void ToolsHubStore::startObservingRunningApplications() {
    if (!monitor_) return;
    connect(monitor_, &RunningAppMonitor::didLaunch, this, [this](const QString& bundleId) {
        if (!bundleId.isEmpty()) {
            idleTracker_.markActivated(bundleId.toStdString(), now());
            emit idleTrackerChanged();
        }
        syncRunningStates(now());
    });
    connect(monitor_, &RunningAppMonitor::didTerminate, this, [this](const QString& bundleId) {
        if (!bundleId.isEmpty()) {
            idleTracker_.markTerminated(bundleId.toStdString());
            idleQuitAskedAt_.erase(text::lowercased(bundleId.toStdString()));
            emit idleTrackerChanged();
        }
        syncRunningStates(now());
    });
    connect(monitor_, &RunningAppMonitor::didActivate, this, [this](const QString& bundleId) {
        if (bundleId.isEmpty()) return;
        idleTracker_.markActivated(bundleId.toStdString(), now());
        emit idleTrackerChanged();
        setIdleClockTick(now());
    });
    connect(monitor_, &RunningAppMonitor::didDeactivate, this, [this](const QString& bundleId) {
        if (bundleId.isEmpty()) return;
        idleTracker_.markDeactivated(bundleId.toStdString(), now());
        emit idleTrackerChanged();
        setIdleClockTick(now());
    });
    monitor_->start();
}

void ToolsHubStore::startIdleAutoQuitMonitor() {
    if (idleMonitorTask_) scheduler_->cancel(*idleMonitorTask_);
    scheduleIdleMonitor();
}

void ToolsHubStore::scheduleIdleMonitor() {
    if (shuttingDown_) return;
    QPointer<ToolsHubStore> guard(this);
    idleMonitorTask_ = scheduler_->after(kIdleMonitorInterval, [guard] {
        if (!guard) return;
        guard->evaluateIdleAutoQuit();
        guard->scheduleIdleMonitor();
    });
    emit idleMonitorTaskChanged();
}

void ToolsHubStore::syncRunningStates(Instant at) {
    const RunningMap running = engine_->currentRunningApplications();
    const std::optional<std::string> frontmost = monitor_ ? monitor_->frontmostBundleId() : std::nullopt;
    std::set<std::string> ids;
    for (const auto& [bundleId, pid] : running) ids.insert(bundleId);
    idleTracker_.syncRunning(ids, frontmost, at);
    emit idleTrackerChanged();
    std::erase_if(idleQuitAskedAt_, [&](const auto& entry) { return !ids.count(entry.first); });
    setIdleClockTick(at);

    std::vector<ManagedTool> patched = tools_;
    for (ManagedTool& tool : patched) {
        if (!tool.installed) continue;
        auto found = running.find(text::lowercased(tool.installed->bundleId));
        tool.installed->isRunning = found != running.end();
        tool.installed->processIdentifier =
            found != running.end() ? std::optional<std::int32_t>(found->second) : std::nullopt;
    }
    assignTools(std::move(patched), false);
}

void ToolsHubStore::evaluateIdleAutoQuit() {
    if (shuttingDown_) return;
    const Instant at = now();
    setIdleClockTick(at);
    syncRunningStates(at);
    // Without a known frontmost app every app might be the one in use.
    if (!monitor_ || !monitor_->frontmostKnown()) return;
    const auto due = idleTracker_.dueTools(tools_, preferences_, at);
    if (due.empty()) return;

    QStringList names;
    std::int64_t minutes = preferences_.idleAutoQuitDefaultMinutes;
    std::vector<AuditEntry> entries;
    for (const auto& [tool, limit] : due) {
        const std::string key = text::lowercased(tool.installed->bundleId);
        auto asked = idleQuitAskedAt_.find(key);
        if (asked != idleQuitAskedAt_.end() && at - asked->second < kIdleQuitRetryWindow) continue;
        if (!engine_->terminateTool(tool, false)) continue;
        idleQuitAskedAt_[key] = at;
        const QString name = q(tool.displayNameZh());
        names << name;
        minutes = limit;
        entries.push_back(AuditEntry::make(
            "idleAutoQuit", tool.id, "闲置 " + std::to_string(limit) + " 分钟自动退出 " + tool.displayNameZh(), true));
    }
    if (names.isEmpty()) return;
    runOnPool(
        [engine = engine_, entries] {
            for (const AuditEntry& entry : entries) engine->appendAudit(entry);
            return engine->loadAuditLog();
        },
        [this](AuditLog log) { setAuditLog(std::move(log)); });
    showBanner(QStringLiteral("闲置已自动关闭：") + names.join(kJoiner), false);
    if (preferences_.notifyOnUpdates) notificationService_->postIdleAutoQuit(names, minutes);
    resyncAfter(std::chrono::milliseconds(600));
}

void ToolsHubStore::resyncAfter(std::chrono::milliseconds delay) {
    after(delay, [this] { syncRunningStates(now()); });
}

std::optional<QString> ToolsHubStore::idleCountdownText(const ManagedTool& tool) const {
    if (!isRunning(tool)) return std::nullopt;
    const auto limit = preferences_.effectiveIdleAutoQuitMinutes(tool.id);
    if (!limit) return std::nullopt;
    // Nothing quits while the frontmost app is unknown, so no countdown shows.
    if (!monitor_ || !monitor_->frontmostKnown()) return std::nullopt;
    const std::string key = text::lowercased(tool.installed->bundleId);
    if (idleTracker_.frontmostBundleId == key) return QStringLiteral("使用中");
    const auto idle = idleTracker_.idleSeconds(key, idleClockTick_);
    if (!idle) return QString::number(*limit) + QStringLiteral(" 分钟后退出");
    const double remaining = std::max(0.0, double(IdleAutoQuitTracker::limitSeconds(*limit)) - *idle);
    const double minutesLeft = std::ceil(remaining / 60.0);
    if (minutesLeft <= 1) return QStringLiteral("即将自动退出");
    return QString::number(std::int64_t(minutesLeft)) + QStringLiteral(" 分钟后退出");
}

void ToolsHubStore::setIdleAutoQuitOverride(std::optional<std::int64_t> minutes, const ManagedTool& tool) {
    AppPreferences updated = preferences_;
    if (minutes) {
        updated.toolIdleAutoQuitMinutes[tool.id] = *minutes;
    } else {
        updated.toolIdleAutoQuitMinutes.erase(tool.id);
    }
    setPreferences(updated);
    savePreferences();
    setIdleClockTick(now());
}

}  // namespace orvane::app
