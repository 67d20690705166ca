#include <algorithm>
#include <cmath>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

// ---- Update checks --------------------------------------------------------------

std::int64_t ToolsHubStore::checkIntervalHours(std::int64_t configured) {
    return std::clamp<std::int64_t>(configured, 1, kMaxCheckIntervalHours);
}

void ToolsHubStore::restartUpdateScheduler() {
    ++schedulerGeneration_;
    if (updateSchedulerTask_) {
        scheduler_->cancel(*updateSchedulerTask_);
        updateSchedulerTask_.reset();
        emit updateSchedulerTaskChanged();
    }
    if (shuttingDown_ || !preferences_.autoCheckUpdates) return;
    scheduleNextCheck(kFirstCheckDelay, checkIntervalHours(preferences_.checkIntervalHours));
}

void ToolsHubStore::scheduleNextCheck(std::chrono::milliseconds delay, std::int64_t hours) {
    const std::uint64_t generation = schedulerGeneration_;
    QPointer<ToolsHubStore> guard(this);
    updateSchedulerTask_ = scheduler_->after(delay, [guard, generation, hours] {
        if (!guard || guard->schedulerGeneration_ != generation) return;
        guard->checkForUpdatesNow(false, [guard, generation, hours] {
            if (!guard || guard->schedulerGeneration_ != generation) return;
            guard->scheduleNextCheck(std::chrono::hours(hours), hours);
        });
    });
    emit updateSchedulerTaskChanged();
}

void ToolsHubStore::checkForUpdatesNow(bool userInitiated, std::function<void()> done) {
    auto finish = [done] {
        if (done) done();
    };
    if (shuttingDown_) {
        runAfterTurn(finish);
        return;
    }
    refresh(true, [this, userInitiated, finish] {
        if (shuttingDown_) {
            finish();
            return;
        }
        std::vector<ManagedTool> updatable;
        std::copy_if(tools_.begin(), tools_.end(), std::back_inserter(updatable),
                     [](const ManagedTool& tool) { return tool.hasUpdate(); });
        if (updatable.empty()) {
            if (userInitiated) showBanner(QStringLiteral("所有已安装应用均已是最新版本"), false);
            finish();
            return;
        }
        if (preferences_.autoUpdateIdleTools && !shuttingDown_) {
            std::vector<ManagedTool> candidates;
            std::copy_if(updatable.begin(), updatable.end(), std::back_inserter(candidates),
                         [](const ManagedTool& tool) { return !isRunning(tool); });
            runAutomaticUpdates(std::move(candidates), {}, userInitiated, finish);
            return;
        }
        finishCheck(userInitiated, finish);
    });
}

void ToolsHubStore::runAutomaticUpdates(std::vector<ManagedTool> candidates, QStringList names, bool userInitiated,
                                        std::function<void()> done) {
    // Skips tools another action holds; the guard holds each update in turn.
    while (!candidates.empty() && (isBusy(candidates.front()) || shuttingDown_)) candidates.erase(candidates.begin());
    if (candidates.empty()) {
        if (names.isEmpty() || shuttingDown_) {
            finishCheck(userInitiated, std::move(done));
            return;
        }
        refreshFollowUp([this, names, userInitiated, done] {
            auto banner = [this, names, userInitiated, done] {
                showBanner(QStringLiteral("已自动更新：") + names.join(kJoiner), false);
                finishCheck(userInitiated, done);
            };
            if (preferences_.notifyOnUpdates) {
                notificationService_->postAutoUpdated(names, [guard = QPointer(this), banner] {
                    if (guard) banner();
                });
            } else {
                banner();
            }
        });
        return;
    }
    const ManagedTool tool = candidates.front();
    candidates.erase(candidates.begin());
    const std::string key = guardKey(tool);
    busyKeys_.insert(key);
    ++runningActions_;
    auto run = std::make_shared<ActionRun>();
    run->guardKeys = {key};
    actionRuns_.push_back(run);
    runAction(run, ToolAction::update(tool.id), tools_,
              [this, run, tool, key, candidates = std::move(candidates), names, userInitiated,
               done = std::move(done)](ActionReceipt receipt) mutable {
                  drainProgress(run);
                  ActiveTasks tasks = activeTasks_;
                  tasks.erase(tool.id);
                  setActiveTasks(std::move(tasks));
                  busyKeys_.erase(key);
                  std::erase(actionRuns_, run);
                  --runningActions_;
                  if (shuttingDown_) {
                      markFinished();
                      return;
                  }
                  if (receipt.succeeded) names << q(tool.displayNameZh());
                  runAutomaticUpdates(std::move(candidates), std::move(names), userInitiated, std::move(done));
              });
}

void ToolsHubStore::finishCheck(bool userInitiated, std::function<void()> done) {
    std::vector<ManagedTool> remaining;
    std::copy_if(tools_.begin(), tools_.end(), std::back_inserter(remaining),
                 [](const ManagedTool& tool) { return tool.hasUpdate(); });
    if (remaining.empty()) {
        if (done) done();
        return;
    }
    auto closing = [this, userInitiated, count = remaining.size(), done] {
        if (userInitiated)
            showBanner(QStringLiteral("发现 ") + QString::number(count) + QStringLiteral(" 款工具可更新"), false);
        if (done) done();
    };
    if (!preferences_.notifyOnUpdates) {
        closing();
        return;
    }
    std::map<std::string, std::string> notified = preferences_.lastNotifiedVersions;
    std::vector<UpdateAnnouncement> announcements;
    for (const ManagedTool& tool : remaining) {
        const std::string version = tool.status().availableVersion().value_or("");
        auto known = notified.find(tool.id);
        if (!userInitiated && known != notified.end() && known->second == version) continue;
        announcements.push_back({q(tool.id), q(tool.displayNameZh()), q(version)});
        notified[tool.id] = version;
    }
    if (announcements.empty()) {
        closing();
        return;
    }
    AppPreferences updated = preferences_;
    updated.lastNotifiedVersions = std::move(notified);
    setPreferences(updated);
    savePreferences();
    notificationService_->postUpdatesAvailable(announcements, [guard = QPointer(this), closing] {
        if (guard) closing();
    });
}

void ToolsHubStore::sendTestNotification() {
    notificationService_->postTestNotification([guard = QPointer(this)](bool posted) {
        if (!guard) return;
        if (posted) {
            guard->showBanner(QStringLiteral("已发送测试通知，请查看右上角系统通知"), false);
        } else {
            guard->showBanner(QStringLiteral("请在「系统设置 → 通知」中允许 Orvane Tools 发送通知"), true);
        }
    });
}

}  // namespace orvane::app
