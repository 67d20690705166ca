#pragma once
// What the files of ToolsHubStore share and nothing else includes: small
// helpers, the record of one running action and the pool templates.

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/app/tools_hub_store.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

inline const QString kJoiner = QStringLiteral("、");

inline QString q(const std::string& text) { return QString::fromStdString(text); }

inline bool isFinished(const ToolTaskProgress& report) {
    return report.phase == TaskPhase::completed || report.phase == TaskPhase::failed;
}

inline bool isRunning(const ManagedTool& tool) { return tool.installed && tool.installed->isRunning; }

// One engine action in flight: its reports wait here until the GUI thread
// takes them (one queued call per batch, the latest report per key), and
// nothing is accepted once the receipt is on its way.
struct ToolsHubStore::ActionRun {
    std::mutex mutex;
    std::map<std::string, ToolTaskProgress> pending;
    bool posted = false;
    bool closed = false;
    // GUI thread only.
    std::set<std::string> reportedKeys;
    std::vector<std::string> guardKeys;
    bool clearsAll = false;
    std::shared_ptr<platform::ProcessGroup> processGroup;  // set by runAction
};

template <class Work, class Then>
void ToolsHubStore::runOnPool(Work work, Then then) {
    pool_.start([guard = QPointer(this), work = std::move(work), then = std::move(then)]() mutable {
        auto result = work();
        // The application object outlives the store; the guard is read on the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, then = std::move(then), result = std::move(result)]() mutable {
                if (guard) then(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

template <class Then>
void ToolsHubStore::runAction(const std::shared_ptr<ActionRun>& run, ToolAction action, std::vector<ManagedTool> tools,
                              Then then) {
    // Every action can be ended (its build, its downloads) when the app quits.
    if (!run->processGroup) run->processGroup = std::make_shared<platform::ProcessGroup>();
    // Reports are coalesced per tool and drained in one queued call; once the run closes, late ones are dropped.
    ProgressHandler progress = [run, guard = QPointer(this)](const ToolTaskProgress& report) {
        std::lock_guard lock(run->mutex);
        if (run->closed) return;
        run->pending[report.toolId] = report;
        if (run->posted) return;
        run->posted = true;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, run] {
                if (guard) guard->drainProgress(run);
            },
            Qt::QueuedConnection);
    };
    runOnPool(
        [engine = engine_, action = std::move(action), tools = std::move(tools), preferences = preferences_,
         progress = std::move(progress), run] {
            ActionReceipt receipt = engine->execute(action, tools, preferences, progress, run->processGroup);
            std::lock_guard lock(run->mutex);
            run->closed = true;
            return receipt;
        },
        std::move(then));
}

}  // namespace orvane::app
