/*
 * Holds the app's state on the GUI thread and moves slow engine work to a thread pool, whose
 * results return as queued calls guarded by a QPointer. One refresh runs at a time, with at most
 * one more waiting behind it. perform() claims busy keys, runs an action that reports through an
 * ActionRun, and ends in a follow-up refresh. Timers drive update checks and idle quitting, and
 * deep links feed into the same refresh and action paths. Once shutdown has begun no new action
 * starts, and allActionsFinished follows when the last running one is done.
 */
#include "app/app/tools_hub_store.hpp"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMetaObject>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "app/app/icon_files.hpp"
#include "core/actions/deep_link_command.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

namespace {

// Separates tool names in banners, as in "A、B".
const QString kJoiner = QStringLiteral("、");

QString q(const std::string& text) { return QString::fromStdString(text); }

// Finished tasks can be swept by removeFinishedTasks() and keep their outcome when a failed action
// closes its open ones.
bool isFinished(const ToolTaskProgress& report) {
    return report.phase == TaskPhase::completed || report.phase == TaskPhase::failed;
}

// A tool with no installed part counts as not running, so callers need no check of their own.
bool isRunning(const ManagedTool& tool) { return tool.installed && tool.installed->isRunning; }

// Answers every dialog with "cancel".
class CancellingPanels final : public PanelService {
public:
    void confirm(const Confirmation&, std::function<void(bool)> answer) override {
        later([answer] { answer(false); });
    }
    void chooseSaveFile(const QString&, const QString&, std::function<void(std::optional<QString>)> answer) override {
        later([answer] { answer(std::nullopt); });
    }
    void chooseFolder(const QString&, std::function<void(std::optional<QString>)> answer) override {
        later([answer] { answer(std::nullopt); });
    }

private:
    // Queues the answer instead of giving it at once, so the caller has returned before its
    // callback runs, as with a real dialog. The application object is the receiver because this
    // class is no QObject.
    static void later(std::function<void()> block) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
    }
};

}  // namespace

// One engine action in flight: its reports wait here until the GUI thread
// takes them (one queued call per batch, the latest report per key), and
// nothing is accepted once the receipt is on its way.
struct ToolsHubStore::ActionRun {
    // Guards pending, posted and closed, which the worker and the GUI thread both touch.
    std::mutex mutex;
    // Latest report per tool id. If 10%, 20% and 30% arrive for one tool before the GUI thread
    // looks, just the 30% report is left.
    std::map<std::string, ToolTaskProgress> pending;
    // True while a drain call is queued, so a burst of reports costs one call.
    bool posted = false;
    // Set once execute() has returned, so a late report can't reopen a finished task.
    bool closed = false;
    // GUI thread only.
    std::set<std::string> reportedKeys;
    // What this run put into busyKeys_ and must take out at its end. These keys come from
    // guardKey() and can differ from the tool ids that key the reports.
    std::vector<std::string> guardKeys;
    // Set when the backups of all tools are cleared, which holds allToolsBusy_ instead of single
    // keys.
    bool clearsAll = false;
    // Created for a local build and null for other actions. Shutdown and the destructor terminate
    // it so the worker is not held up by the build.
    std::shared_ptr<platform::ProcessGroup> processGroup;
};

// services.engine must be set, as it is used below without a check; the other services have a
// fallback or may be absent.
ToolsHubStore::ToolsHubStore(HubStoreServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    engine_ = services_.engine;
    scheduler_ = services_.scheduler ? services_.scheduler : std::make_shared<QtScheduler>();
    clock_ = services_.clock ? services_.clock : platform::systemClock();
    panels_ = services_.panels ? services_.panels : std::make_shared<CancellingPanels>();
    if (!services_.startDetached) {
        services_.startDetached = [](const QString& program, const QStringList& arguments, const QString& folder) {
            return QProcess::startDetached(program, arguments, folder);
        };
    }
    if (!services_.decodeIcon) services_.decodeIcon = &decodeIconFile;
    if (!services_.fileIcon) {
        services_.fileIcon = [](const QString& path) {
            return QFileIconProvider().icon(QFileInfo(path)).pixmap(128, 128).toImage();
        };
    }
    // A zero or negative setting becomes one thread.
    pool_.setMaxThreadCount(std::max(1, services_.workerThreads));

    // 1. The notification service comes first.
    if (services_.notificationCenter) services_.notificationCenter->setParent(this);
    notificationService_ =
        new UpdateNotificationService(services_.notificationCenter, services_.runsFromAppBundle, clock_, this);
    // 2.-3. Initial values; the engine.
    idleClockTick_ = now();
    monitor_ = services_.monitor;
    // The store becomes the parent, so the monitor is deleted with it.
    if (monitor_) monitor_->setParent(this);
    // 4.-6. Preferences with the first-run rule (in memory only).
    AppPreferences loaded = engine_->loadPreferences();
    // Workspace paths with no preferences file on disk turn developer mode on; once a file exists,
    // its own setting stands.
    if (!engine_->preferencesFileExists() && !loaded.workspacePaths.empty()) loaded.developerModeEnabled = true;
    preferences_ = std::move(loaded);
    // 7. Notification clicks route here; our own links need no confirmation.
    notificationService_->onDeepLinkActivated = [guard = QPointer(this)](const QString& link) {
        if (!guard) return;
        // Handled in a later turn, so the notification callback has returned before a window opens
        // or an action starts.
        guard->runAfterTurn([guard, link] {
            if (guard) guard->handleDeepLink(link, true);
        });
    };
    // 8.-10.
    startObservingRunningApplications();
    // Reads autoCheckUpdates and the interval, so preferences_ must be loaded by now.
    restartUpdateScheduler();
    startIdleAutoQuitMonitor();
}

// Process groups are ended before waiting on the pool, since a local build would otherwise keep
// its worker, and so this destructor, busy until it is done. Results still queued for the GUI
// thread find their guard empty and are dropped.
ToolsHubStore::~ToolsHubStore() {
    for (const auto& run : actionRuns_) {
        if (run->processGroup) run->processGroup->terminate();
    }
    if (monitor_) monitor_->stop();
    pool_.waitForDone();
}

// ---- Plumbing -----------------------------------------------------------------

void ToolsHubStore::runAfterTurn(std::function<void()> block) {
    // The store is the receiver, so Qt discards the call if the store is destroyed before the
    // event loop reaches it.
    QMetaObject::invokeMethod(this, std::move(block), Qt::QueuedConnection);
}

// The scheduler may hold the block longer than the store lives. The guard turns a late call into
// nothing, which is why blocks passed here may capture this.
void ToolsHubStore::after(std::chrono::milliseconds delay, std::function<void()> block) {
    scheduler_->after(delay, [guard = QPointer(this), block = std::move(block)] {
        if (guard) block();
    });
}

// work runs on a pool thread and must use just what it captured, not the store's members. Its
// result goes to then on the GUI thread, where members may be touched. Callers therefore copy what
// work needs, such as engine_ and preferences_, when they start it.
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

// Runs one engine action on the pool with a copy of the preferences as they are now, so later
// edits don't reach it. The caller must have listed the run and claimed its busy keys beforehand,
// and has to drain the run and release the keys in then.
template <class Then>
void ToolsHubStore::runAction(const std::shared_ptr<ActionRun>& run, ToolAction action, std::vector<ManagedTool> tools,
                              Then then) {
    // Reports are coalesced per tool and drained in one queued call; once the run closes, late ones are dropped.
    ProgressHandler progress = [run, guard = QPointer(this)](const ToolTaskProgress& report) {
        std::lock_guard lock(run->mutex);
        if (run->closed) return;
        run->pending[report.toolId] = report;
        if (run->posted) return;
        // drainProgress() clears this under the same lock. A report therefore either joins the
        // batch about to be taken or queues a new call, and can't be stranded between the two.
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
            // Closing under the lock splits the reports: those stored before it wait in pending
            // for the final drain, later ones are refused. The receipt is queued after this point,
            // so the end of the action can't overtake a report.
            run->closed = true;
            return receipt;
        },
        std::move(then));
}

// ---- Fields ---------------------------------------------------------------------

void ToolsHubStore::setPreferences(const AppPreferences& preferences) {
    // Changes memory and sends signals, nothing more; callers that want the change on disk call
    // savePreferences() next.
    if (preferences_ == preferences) return;
    // Taken before the assignment overwrites the old value, because flipping developer mode also
    // has to refresh views that listen to countsChanged.
    const bool developerModeChanged = preferences_.developerModeEnabled != preferences.developerModeEnabled;
    preferences_ = preferences;
    emit preferencesChanged();
    if (developerModeChanged) emit countsChanged();
}

void ToolsHubStore::setTools(std::vector<ManagedTool> tools) { assignTools(std::move(tools), true); }

// searchKeys_ runs parallel to tools_: entry i holds the lowercased search texts of tool i.
// namesMayChange = false skips the rebuild and is meant for changes to running states, as in
// syncRunningStates(). Passing false after names or order changed would match searches against the
// wrong tool.
void ToolsHubStore::assignTools(std::vector<ManagedTool> tools, bool namesMayChange) {
    // An equal list ends here without signals, so the periodic sync costs the views nothing while
    // nothing changes.
    if (tools_ == tools) return;
    tools_ = std::move(tools);
    if (namesMayChange || searchKeys_.size() != tools_.size()) {
        searchKeys_.clear();
        searchKeys_.reserve(tools_.size());
        for (const ManagedTool& tool : tools_) {
            searchKeys_.push_back(
                {text::lowercased(tool.id), text::lowercased(tool.bundleId), text::lowercased(tool.displayNameZh()),
                 text::lowercased(tool.displayNameEn()), text::lowercased(tool.tagline()),
                 text::lowercased(tool.category().titleZh()),
                 text::lowercased(tool.localProject ? tool.localProject->folderName : std::string())});
        }
    }
    emit toolsChanged();
    emitToolInputs();
}

// The tool texts are lowercased in the same way, so " Git " becomes "git" and finds "github".
std::string ToolsHubStore::searchNeedle() const { return text::lowercased(text::trimmed(searchText_.toStdString())); }

// index must be valid for tools_ and searchKeys_ alike. An empty needle matches every tool;
// otherwise one text that contains it is enough.
bool ToolsHubStore::matchesSearch(std::size_t index, const std::string& needle) const {
    if (needle.empty()) return true;
    for (const std::string& key : searchKeys_[index]) {
        if (key.find(needle) != std::string::npos) return true;
    }
    return false;
}

// Announces what is computed from tools_. It is called after tools_ and searchKeys_ are both in
// place, so a slot that reads a filtered list at once gets matching data.
void ToolsHubStore::emitToolInputs() {
    refreshUpdatableCount();
    emit countsChanged();
    emit runningToolsChanged();
    emit selectedToolChanged();
    emit filteredMainToolsChanged();
    emit filteredPopoverToolsChanged();
}

// The last count is remembered, so a list change that leaves it at 3, say, sends no signal.
void ToolsHubStore::refreshUpdatableCount() {
    const int count = updatableCount();
    if (count == lastUpdatableCount_) return;
    lastUpdatableCount_ = count;
    emit updatableCountChanged();
}

void ToolsHubStore::setWarnings(std::vector<std::string> warnings) {
    if (warnings_ == warnings) return;
    warnings_ = std::move(warnings);
    emit warningsChanged();
}

void ToolsHubStore::setAuditLog(AuditLog auditLog) {
    if (auditLog_ == auditLog) return;
    auditLog_ = std::move(auditLog);
    emit auditLogChanged();
}

void ToolsHubStore::setBackupTotalBytes(std::int64_t bytes) {
    if (backupTotalBytes_ == bytes) return;
    backupTotalBytes_ = bytes;
    emit backupTotalBytesChanged();
}

// Two signals, as the map and the sorted list made from it are read separately.
void ToolsHubStore::setActiveTasks(ActiveTasks tasks) {
    if (activeTasks_ == tasks) return;
    activeTasks_ = std::move(tasks);
    emit activeTasksChanged();
    emit activeTaskListChanged();
}

void ToolsHubStore::setSelectedDestination(SidebarDestination destination) {
    if (selectedDestination_ == destination) return;
    selectedDestination_ = destination;
    emit selectedDestinationChanged();
    emit filteredMainToolsChanged();
    // selectedTool() falls back to the first tool of the destination when no id matches, so its
    // result can change here without a new id.
    emit selectedToolChanged();
}

void ToolsHubStore::setSelectedToolId(std::optional<std::string> id) {
    if (selectedToolId_ == id) return;
    selectedToolId_ = std::move(id);
    emit selectedToolIdChanged();
    emit selectedToolChanged();
}

void ToolsHubStore::setSearchText(const QString& text) {
    if (searchText_ == text) return;
    searchText_ = text;
    emit searchTextChanged();
    emit filteredMainToolsChanged();
    emit filteredPopoverToolsChanged();
    // The search text takes part in the same fallback.
    emit selectedToolChanged();
}

void ToolsHubStore::setPopoverTab(PopoverTab tab) {
    if (popoverTab_ == tab) return;
    popoverTab_ = tab;
    emit popoverTabChanged();
    emit filteredPopoverToolsChanged();
}

void ToolsHubStore::setIsCommandPalettePresented(bool presented) {
    if (isCommandPalettePresented_ == presented) return;
    isCommandPalettePresented_ = presented;
    emit isCommandPalettePresentedChanged();
}

void ToolsHubStore::setIdleClockTick(Instant tick) {
    if (idleClockTick_ == tick) return;
    idleClockTick_ = tick;
    emit idleClockTickChanged();
}

// Emits on each call, since two std::function values can't be compared. An empty function is
// accepted; links then open no window.
void ToolsHubStore::setOpenMainWindowAction(std::function<void()> action) {
    openMainWindowAction_ = std::move(action);
    emit openMainWindowActionChanged();
}

// ---- Refresh --------------------------------------------------------------------

void ToolsHubStore::refresh(bool includeRemote, std::function<void()> done) {
    // done still runs during shutdown, a turn later, so a caller waiting on it is released without
    // a refresh.
    if (shuttingDown_) {
        if (done) runAfterTurn(std::move(done));
        return;
    }
    if (runningRefresh_) {
        // A running local refresh can't answer a remote request, so that one waits for a second
        // round. Other requests share the running one: a local request during a remote refresh
        // just adds its waiter.
        if (includeRemote && !runningRefresh_->includeRemote) {
            if (!pendingRefresh_) pendingRefresh_.emplace();
            pendingRefresh_->includeRemote = true;
            if (done) pendingRefresh_->waiters.push_back(std::move(done));
        } else if (done) {
            runningRefresh_->waiters.push_back(std::move(done));
        }
        return;
    }
    RefreshRequest request;
    request.includeRemote = includeRemote;
    if (done) request.waiters.push_back(std::move(done));
    startRefresh(std::move(request));
}

// For callers that changed something the running refresh may have read already. Joining that one
// could bring back the old state, so another round is queued. With none running, the scope of the
// last refresh is repeated.
void ToolsHubStore::refreshFollowUp(std::function<void()> done) {
    if (shuttingDown_) {
        if (done) runAfterTurn(std::move(done));
        return;
    }
    if (runningRefresh_) {
        // Runs after the running one, with the scope that one leaves behind.
        if (!pendingRefresh_) pendingRefresh_.emplace();
        if (done) pendingRefresh_->waiters.push_back(std::move(done));
        return;
    }
    RefreshRequest request;
    request.includeRemote = lastRefreshRemote_;
    if (done) request.waiters.push_back(std::move(done));
    startRefresh(std::move(request));
}

// runningRefresh_ must be empty here. It is set before the signal goes out, so a request made from
// a slot joins this refresh.
void ToolsHubStore::startRefresh(RefreshRequest request) {
    runningRefresh_ = std::move(request);
    // When a queued round follows another, the flag is still true, so views see one unbroken
    // refresh instead of a flicker.
    if (!isRefreshing_) {
        isRefreshing_ = true;
        emit isRefreshingChanged();
    }
    const bool remote = runningRefresh_->includeRemote;
    runOnPool(
        [engine = engine_, preferences = preferences_, remote] { return engine->refresh(preferences, remote, true); },
        [this](RefreshSnapshot snapshot) { finishRefresh(std::move(snapshot)); });
}

void ToolsHubStore::finishRefresh(RefreshSnapshot snapshot) {
    // Moved out first, because the next round needs this slot while the old waiters have yet to
    // run.
    RefreshRequest finished = std::move(*runningRefresh_);
    runningRefresh_.reset();
    lastRefreshRemote_ = finished.includeRemote;

    setTools(std::move(snapshot.tools));
    setWarnings(std::move(snapshot.warnings));
    setBackupTotalBytes(snapshot.backupTotalBytes);
    setAuditLog(std::move(snapshot.auditLog));
    // Apps may have started or quit while the worker built the snapshot, so the running states are
    // read again.
    syncRunningStates(now());
    // A selection whose tool is still listed is kept. Otherwise the first tool is selected, or
    // none when the list is empty.
    const bool keep = selectedToolId_ && std::any_of(tools_.begin(), tools_.end(), [&](const ManagedTool& tool) {
                          return tool.id == *selectedToolId_;
                      });
    if (!keep) setSelectedToolId(tools_.empty() ? std::nullopt : std::optional<std::string>(tools_.front().id));

    if (pendingRefresh_ && !shuttingDown_) {
        RefreshRequest next = std::move(*pendingRefresh_);
        pendingRefresh_.reset();
        // A follow-up takes over the scope of the round before it: pending false after a remote
        // round gives false || true, so it goes remote too.
        next.includeRemote = next.includeRemote || lastRefreshRemote_;
        startRefresh(std::move(next));
    } else {
        // During shutdown no second round starts. Its waiters join the finished ones so that they
        // still get their call.
        if (pendingRefresh_) {
            for (auto& waiter : pendingRefresh_->waiters) finished.waiters.push_back(std::move(waiter));
            pendingRefresh_.reset();
        }
        isRefreshing_ = false;
        emit isRefreshingChanged();
    }
    // Called last, when lists and flags are in place. A waiter that calls refreshFollowUp() while
    // the next round is running is queued behind that one.
    for (auto& waiter : finished.waiters) waiter();
}

// ---- Actions --------------------------------------------------------------------

std::string ToolsHubStore::guardKey(const ManagedTool& tool) {
    // The bundle id comes first, the tool id stands in when it is empty. Lower case makes two
    // spellings share a lock: "Org.App" and "org.app" both give "org.app".
    return text::lowercased(tool.bundleId.empty() ? tool.id : tool.bundleId);
}

// A lookup that finds no tool still gives a key, so the same unknown id can't be acted on twice at
// once.
std::string ToolsHubStore::guardKeyFor(const std::string& lookup, const std::vector<ManagedTool>& tools) {
    if (auto tool = ToolsEngine::findTool(lookup, tools)) return guardKey(*tool);
    return text::lowercased(lookup);
}

bool ToolsHubStore::isBusy(const ManagedTool& tool) const {
    return allToolsBusy_ || busyKeys_.count(guardKey(tool)) > 0;
}

// Update-all and clearing all backups give no keys here. perform() derives the keys of the first
// from the tool list and guards the second with allToolsBusy_.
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

// Claims the tools and starts the action, or shows a banner and starts nothing. Check and claim
// happen in one go on the GUI thread, so two requests for one tool can't both pass. finishAction()
// releases the claims.
void ToolsHubStore::perform(const ToolAction& action) {
    if (shuttingDown_) return;
    // Without a bundle id the backups of all tools are cleared, so no tool may be busy at the
    // start, and further actions are refused until it ends.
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
        // Keys are claimed for tools with an update, while the engine gets the whole list of free
        // tools.
        for (const ManagedTool& tool : tools) {
            if (tool.hasUpdate()) keys.push_back(guardKey(tool));
        }
    } else {
        keys = keysFor(action);
        for (const std::string& key : keys) {
            if (busyKeys_.count(key)) {
                // The banner should name the tool. The visitor takes toolId where the action has
                // one; an action without it, such as clearing one tool's backups, is looked up by
                // its key. If no tool is found, that text itself is shown.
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
    // Made before the worker starts, so beginShutdown() and the destructor can reach it from the
    // GUI thread while the build runs.
    if (action.as<ToolAction::DevBuildAndInstall>()) run->processGroup = std::make_shared<platform::ProcessGroup>();
    // Counted until finishAction(); shutdown is complete when this is back at zero.
    ++runningActions_;
    actionRuns_.push_back(run);

    runAction(run, action, std::move(tools), [this, run](ActionReceipt receipt) { finishAction(run, receipt); });
}

void ToolsHubStore::drainProgress(const std::shared_ptr<ActionRun>& run) {
    std::map<std::string, ToolTaskProgress> reports;
    {
        std::lock_guard lock(run->mutex);
        // Taking the batch and clearing posted under one lock means that the next report queues
        // its own call. The lock is dropped before any signal is sent.
        reports.swap(run->pending);
        run->posted = false;
    }
    // Another drain may have taken the batch already, since finishAction() drains without waiting
    // for the queued call.
    if (reports.empty()) return;
    ActiveTasks tasks = activeTasks_;
    for (auto& [key, report] : reports) {
        // Remembered so that a failure can close the tasks this run opened and no others.
        run->reportedKeys.insert(key);
        tasks[key] = std::move(report);
    }
    setActiveTasks(std::move(tasks));
}

void ToolsHubStore::finishAction(const std::shared_ptr<ActionRun>& run, const ActionReceipt& receipt) {
    // Takes reports still waiting, so reportedKeys is complete before a failure closes the tasks
    // and no old report lands on top of a closed one.
    drainProgress(run);
    if (!receipt.succeeded) {
        // The engine reports no failed phase: close what this action left open.
        ActiveTasks tasks = activeTasks_;
        for (const std::string& key : run->reportedKeys) {
            auto found = tasks.find(key);
            // Tasks that ended by themselves keep their outcome: if one tool of a batch completed
            // and a second was under way, just the second turns failed.
            if (found == tasks.end() || isFinished(found->second)) continue;
            found->second.phase = TaskPhase::failed;
            found->second.message = receipt.message;
        }
        setActiveTasks(std::move(tasks));
    }
    // Released before the banner and the refresh, so whoever reacts to those can start the next
    // action on this tool.
    for (const std::string& key : run->guardKeys) busyKeys_.erase(key);
    if (run->clearsAll) allToolsBusy_ = false;
    std::erase(actionRuns_, run);
    --runningActions_;
    // No banner or refresh during shutdown; the last run to end triggers allActionsFinished.
    if (shuttingDown_) {
        markFinished();
        return;
    }
    showBanner(q(receipt.message), !receipt.succeeded);
    // The cleanup delay starts after the refresh, so a finished task stays in view until the new
    // tool state has arrived and for a while longer.
    refreshFollowUp([this] { after(kTaskCleanupDelay, [this] { removeFinishedTasks(); }); });
}

// Goes by phase and not by run: finished tasks of other actions are removed too, those under way
// stay.
void ToolsHubStore::removeFinishedTasks() {
    ActiveTasks tasks = activeTasks_;
    std::erase_if(tasks, [](const auto& entry) { return isFinished(entry.second); });
    setActiveTasks(std::move(tasks));
}

void ToolsHubStore::markFinished() {
    if (shuttingDown_ && runningActions_ == 0) emit allActionsFinished();
}

// Stops the timers and the monitor, terminates local builds and lets other actions run to their
// end. A second call does nothing.
void ToolsHubStore::beginShutdown() {
    if (shuttingDown_) return;
    shuttingDown_ = true;
    if (updateSchedulerTask_) scheduler_->cancel(*updateSchedulerTask_);
    if (idleMonitorTask_) scheduler_->cancel(*idleMonitorTask_);
    updateSchedulerTask_.reset();
    idleMonitorTask_.reset();
    // A check whose timer has already fired can't be cancelled, but it holds the old generation
    // and so won't schedule another.
    ++schedulerGeneration_;
    if (monitor_) monitor_->stop();
    for (const auto& run : actionRuns_) {
        if (run->processGroup) run->processGroup->terminate();
    }
    // Sent a turn later even when nothing runs, so the caller can connect to the signal after this
    // call.
    if (runningActions_ == 0) runAfterTurn([this] { emit allActionsFinished(); });
}

void ToolsHubStore::showBanner(const QString& message, bool isError) {
    const std::optional<QString> text = message;
    if (bannerMessage_ != text) {
        bannerMessage_ = text;
        emit bannerMessageChanged();
    }
    if (bannerIsError_ != isError) {
        bannerIsError_ = isError;
        emit bannerIsErrorChanged();
    }
    // If message A is replaced by B before A's time is up, A's timer finds B and leaves it alone.
    after(kBannerDuration, [this, message] {
        if (bannerMessage_ == message) {
            bannerMessage_.reset();
            emit bannerMessageChanged();
        }
    });
}

void ToolsHubStore::savePreferences() {
    auto saved = engine_->savePreferences(preferences_);
    // After a failed write the new values still hold in memory for this session; the banner says
    // that they are not saved.
    if (!saved) showBanner(QStringLiteral("保存配置失败：") + q(saved.error()), true);
}

// ---- Derived lists --------------------------------------------------------------

int ToolsHubStore::updatableCount() const {
    return int(std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.hasUpdate(); }));
}

std::vector<ManagedTool> ToolsHubStore::runningTools() const {
    std::vector<ManagedTool> result;
    std::copy_if(tools_.begin(), tools_.end(), std::back_inserter(result), isRunning);
    return result;
}

int ToolsHubStore::installedCount() const {
    return int(std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.isInstalled(); }));
}

int ToolsHubStore::localProjectCount() const {
    return int(
        std::count_if(tools_.begin(), tools_.end(), [](const ManagedTool& tool) { return tool.canBuildLocally(); }));
}

namespace {
// Decides what the main list may show before the search text is applied.
bool inDestination(const ManagedTool& tool, const SidebarDestination& destination) {
    switch (destination.kind) {
        case SidebarDestination::Kind::all:
            return true;
        case SidebarDestination::Kind::running:
            return isRunning(tool);
        case SidebarDestination::Kind::installed:
            return tool.isInstalled();
        case SidebarDestination::Kind::updates:
            return tool.hasUpdate();
        case SidebarDestination::Kind::workspace:
            return tool.canBuildLocally();
        case SidebarDestination::Kind::category:
            return tool.category() == destination.categoryValue;
        // The storage page lists no tools, so the main list and the selection fallback are empty
        // there.
        case SidebarDestination::Kind::storage:
            return false;
    }
    return false;
}

bool inTab(const ManagedTool& tool, PopoverTab tab) {
    switch (tab) {
        case PopoverTab::installed:
            return tool.isInstalled();
        case PopoverTab::all:
            return true;
        case PopoverTab::workspace:
            return tool.canBuildLocally();
    }
    return false;
}
}  // namespace

// Gives positions in tools_ instead of copies, so the filter, the search keys and toolsAt() share
// one order. The indices hold until the list is next replaced and must not be kept beyond that.
template <class Keep>
std::vector<std::size_t> ToolsHubStore::searchedIndices(Keep keep) const {
    const std::string needle = searchNeedle();
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (keep(tools_[i]) && matchesSearch(i, needle)) result.push_back(i);
    }
    return result;
}

std::vector<ManagedTool> ToolsHubStore::toolsAt(const std::vector<std::size_t>& indices) const {
    std::vector<ManagedTool> result;
    result.reserve(indices.size());
    for (std::size_t i : indices) result.push_back(tools_[i]);
    return result;
}

std::vector<std::size_t> ToolsHubStore::filteredMainToolIndices() const {
    return searchedIndices([this](const ManagedTool& tool) { return inDestination(tool, selectedDestination_); });
}

std::vector<std::size_t> ToolsHubStore::filteredPopoverToolIndices() const {
    return searchedIndices([this](const ManagedTool& tool) { return inTab(tool, popoverTab_); });
}

std::vector<ManagedTool> ToolsHubStore::filteredMainTools() const { return toolsAt(filteredMainToolIndices()); }

std::vector<ManagedTool> ToolsHubStore::filteredPopoverTools() const { return toolsAt(filteredPopoverToolIndices()); }

// An explicit selection wins even if the filter hides it. Without one, or when its tool is gone,
// the first tool that passes destination and search stands in, which is also the first entry of
// filteredMainTools().
std::optional<ManagedTool> ToolsHubStore::selectedTool() const {
    if (selectedToolId_) {
        for (const ManagedTool& tool : tools_) {
            if (tool.id == *selectedToolId_) return tool;
        }
    }
    const std::string needle = searchNeedle();
    for (std::size_t i = 0; i < tools_.size(); ++i) {
        if (inDestination(tools_[i], selectedDestination_) && matchesSearch(i, needle)) return tools_[i];
    }
    return std::nullopt;
}

std::vector<ToolTaskProgress> ToolsHubStore::activeTaskList() const {
    std::vector<ToolTaskProgress> result;
    result.reserve(activeTasks_.size());
    for (const auto& [key, report] : activeTasks_) result.push_back(report);
    // The map is ordered by tool id, and the stable sort keeps that order for equal names, so such
    // rows don't swap places between updates.
    std::stable_sort(result.begin(), result.end(), [](const ToolTaskProgress& a, const ToolTaskProgress& b) {
        return text::localizedStandardLess(a.toolName, b.toolName);
    });
    return result;
}

// ---- Update checks --------------------------------------------------------------

std::int64_t ToolsHubStore::checkIntervalHours(std::int64_t configured) {
    // The saved number may be out of range: 0 and -5 both become 1, which keeps the check chain
    // from running without pause.
    return std::clamp<std::int64_t>(configured, 1, kMaxCheckIntervalHours);
}

// Raising the generation also stops a check that is already fetching, which cancelling the timer
// can't. Call this after changing autoCheckUpdates or the interval, since setPreferences()
// doesn't.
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
    // Suppose this chain holds generation 4. A restart makes the counter 5, so the old timer, or
    // the end of its check, sees 5 != 4 and stops, which leaves one chain running.
    const std::uint64_t generation = schedulerGeneration_;
    QPointer<ToolsHubStore> guard(this);
    updateSchedulerTask_ = scheduler_->after(delay, [guard, generation, hours] {
        if (!guard || guard->schedulerGeneration_ != generation) return;
        // The next wait begins when this check is done, automatic updates included, so the checks
        // of one chain don't overlap.
        guard->checkForUpdatesNow(false, [guard, generation, hours] {
            if (!guard || guard->schedulerGeneration_ != generation) return;
            guard->scheduleNextCheck(std::chrono::hours(hours), hours);
        });
    });
    emit updateSchedulerTaskChanged();
}

void ToolsHubStore::checkForUpdatesNow(bool userInitiated, std::function<void()> done) {
    // Lets the paths below call it without asking whether done is set.
    auto finish = [done] {
        if (done) done();
    };
    if (shuttingDown_) {
        runAfterTurn(finish);
        return;
    }
    refresh(true, [this, userInitiated, finish] {
        // Shutdown may have begun while the refresh ran, and waiters are called even then.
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
            // Tools that are running are left out so that an update doesn't replace an app in use.
            // finishCheck() still counts and announces them.
            std::vector<ManagedTool> candidates;
            std::copy_if(updatable.begin(), updatable.end(), std::back_inserter(candidates),
                         [](const ManagedTool& tool) { return !isRunning(tool); });
            runAutomaticUpdates(std::move(candidates), {}, userInitiated, finish);
            return;
        }
        finishCheck(userInitiated, finish);
    });
}

// Updates one tool per call: the first candidate is taken, and the end of its action calls this
// again with the rest and the names so far. With A and B it is entered with [A, B], [B] and [],
// and the empty list leads to the banner and the closing check.
void ToolsHubStore::runAutomaticUpdates(std::vector<ManagedTool> candidates, QStringList names, bool userInitiated,
                                        std::function<void()> done) {
    // Skips tools another action holds; the guard holds each update in turn.
    while (!candidates.empty() && (isBusy(candidates.front()) || shuttingDown_)) candidates.erase(candidates.begin());
    if (candidates.empty()) {
        // Nothing was updated, so this round gives no reason to refresh again.
        if (names.isEmpty() || shuttingDown_) {
            finishCheck(userInitiated, std::move(done));
            return;
        }
        // finishCheck() reads tools_ and would announce the tools just updated, so the refresh has
        // to come first.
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
    // The same claim as in perform(), so a user's action on this tool is refused while the update
    // runs.
    busyKeys_.insert(key);
    ++runningActions_;
    auto run = std::make_shared<ActionRun>();
    run->guardKeys = {key};
    actionRuns_.push_back(run);
    runAction(
        run, ToolAction::update(tool.id), tools_,
        [this, run, tool, key, candidates = std::move(candidates), names, userInitiated,
         done = std::move(done)](ActionReceipt receipt) mutable {
            drainProgress(run);
            ActiveTasks tasks = activeTasks_;
            // Automatic updates leave no finished row behind: the task goes at once, whatever the
            // outcome. The reports are keyed by tool id, not by the guard key.
            tasks.erase(tool.id);
            setActiveTasks(std::move(tasks));
            busyKeys_.erase(key);
            std::erase(actionRuns_, run);
            --runningActions_;
            // Ends the chain here, so no further candidate is started.
            if (shuttingDown_) {
                markFinished();
                return;
            }
            // A failed update is just missing from the names, and the chain goes on with the next
            // tool.
            if (receipt.succeeded) names << q(tool.displayNameZh());
            runAutomaticUpdates(std::move(candidates), std::move(names), userInitiated, std::move(done));
        });
}

// Tells the user about updates that are still open and then calls done. A notification goes out if
// the preferences allow it, a banner if the user asked for the check.
void ToolsHubStore::finishCheck(bool userInitiated, std::function<void()> done) {
    std::vector<ManagedTool> remaining;
    std::copy_if(tools_.begin(), tools_.end(), std::back_inserter(remaining),
                 [](const ManagedTool& tool) { return tool.hasUpdate(); });
    if (remaining.empty()) {
        if (done) done();
        return;
    }
    // The count is taken now, because the banner may come much later, when the notification
    // service calls back.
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
        // With 2.1 last announced for a tool, an automatic check stays quiet at 2.1 and speaks at
        // 2.2, while a check the user asked for announces 2.1 again.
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
    // Recorded before the notice is posted, so the next automatic check skips these versions even
    // if the callback never comes.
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

// ---- Deep links -----------------------------------------------------------------

std::optional<ManagedTool> ToolsHubStore::matchTool(const std::string& query) const {
    // Compares whole texts, unlike the search: "git" doesn't match "github". The first match in
    // list order wins.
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
    // A link that doesn't parse is dropped without a window or banner, and so is one that arrives
    // during shutdown.
    if (!command || shuttingDown_) return;
    if (openMainWindowAction_) openMainWindowAction_();
    // Routing waits a turn, so the action that opens the main window has returned before the
    // selection changes.
    runAfterTurn([this, command = *command, fromNotification] {
        // With an empty list no id could match, so a refresh fills it first. Routing goes on after
        // that one round even if the list is still empty.
        if (tools_.empty()) {
            refresh(true, [this, command, fromNotification] { routeDeepLink(command, fromNotification); });
        } else {
            routeDeepLink(command, fromNotification);
        }
    });
}

// Other programs can open links too, so the user is asked before such a link changes anything. A
// link from one of our notifications follows the user's click and goes straight to perform().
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
    // The answer may come after the store is gone, hence the guard. Busy keys are checked by
    // perform() at that time, not when the question appears.
    panels_->confirm(question, [guard = QPointer(this), action](bool accepted) {
        if (guard && accepted) guard->perform(action);
    });
}

void ToolsHubStore::routeDeepLink(const DeepLinkCommand& command, bool fromNotification) {
    if (auto* open = command.as<DeepLinkCommand::OpenTool>()) {
        if (auto tool = matchTool(open->id)) {
            // Shows all tools first, so the selected one isn't hidden by the page that was open
            // before.
            setSelectedDestination(SidebarDestination::all());
            setSelectedToolId(tool->id);
        }
        return;
    }
    if (auto* update = command.as<DeepLinkCommand::UpdateTool>()) {
        // Refreshed even when the list is filled, so hasUpdate() is judged on current data. The id
        // is matched afterwards, because the refresh replaces tools_.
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
        // A remote release is preferred to a local build. A tool that offers neither is selected
        // and nothing more.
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
        // The question names a number of tools, so the count is taken after the refresh.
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
        // Brings the running list up to date at once instead of at the next idle tick.
        syncRunningStates(now());
    }
}

// ---- Running apps and idle auto-quit --------------------------------------------

void ToolsHubStore::startObservingRunningApplications() {
    // Without a monitor the periodic sync still updates running states, but evaluateIdleAutoQuit()
    // quits nothing.
    if (!monitor_) return;
    connect(monitor_, &RunningAppMonitor::didLaunch, this, [this](const QString& bundleId) {
        // An app without a bundle id can't be tracked, yet its start still leads to a sync.
        if (!bundleId.isEmpty()) {
            idleTracker_.markActivated(bundleId.toStdString(), now());
            emit idleTrackerChanged();
        }
        syncRunningStates(now());
    });
    connect(monitor_, &RunningAppMonitor::didTerminate, this, [this](const QString& bundleId) {
        if (!bundleId.isEmpty()) {
            idleTracker_.markTerminated(bundleId.toStdString());
            // Forgetting the request means that an app started again doesn't have to wait out the
            // retry window of its earlier run. The key is lowercased as in evaluateIdleAutoQuit().
            idleQuitAskedAt_.erase(text::lowercased(bundleId.toStdString()));
            emit idleTrackerChanged();
        }
        syncRunningStates(now());
    });
    connect(monitor_, &RunningAppMonitor::didActivate, this, [this](const QString& bundleId) {
        if (bundleId.isEmpty()) return;
        idleTracker_.markActivated(bundleId.toStdString(), now());
        emit idleTrackerChanged();
        // A change of focus starts or ends no app, so moving the clock is enough to renew the
        // countdown texts.
        setIdleClockTick(now());
    });
    connect(monitor_, &RunningAppMonitor::didDeactivate, this, [this](const QString& bundleId) {
        if (bundleId.isEmpty()) return;
        idleTracker_.markDeactivated(bundleId.toStdString(), now());
        emit idleTrackerChanged();
        setIdleClockTick(now());
    });
    // Started after the connections are made, so a signal sent while starting isn't missed.
    monitor_->start();
}

void ToolsHubStore::startIdleAutoQuitMonitor() {
    // Without this a second call would leave two chains of ticks running.
    if (idleMonitorTask_) scheduler_->cancel(*idleMonitorTask_);
    scheduleIdleMonitor();
}

void ToolsHubStore::scheduleIdleMonitor() {
    if (shuttingDown_) return;
    QPointer<ToolsHubStore> guard(this);
    idleMonitorTask_ = scheduler_->after(kIdleMonitorInterval, [guard] {
        if (!guard) return;
        guard->evaluateIdleAutoQuit();
        // Armed again after the evaluation, not on a fixed beat, so ticks don't pile up. It does
        // nothing if shutdown has begun in the meantime.
        guard->scheduleIdleMonitor();
    });
    emit idleMonitorTaskChanged();
}

// Brings the idle tracker, the times of quit requests and the running flags of the tools in line
// with what the engine reports now. It is called on monitor events, on each idle tick, after a
// refresh and a moment after quit or restart requests.
void ToolsHubStore::syncRunningStates(Instant at) {
    const RunningMap running = engine_->currentRunningApplications();
    const std::optional<std::string> frontmost = monitor_ ? monitor_->frontmostBundleId() : std::nullopt;
    std::set<std::string> ids;
    for (const auto& [bundleId, pid] : running) ids.insert(bundleId);
    idleTracker_.syncRunning(ids, frontmost, at);
    emit idleTrackerChanged();
    // Drops the request times of apps that are gone, also when no terminate signal came for them.
    std::erase_if(idleQuitAskedAt_, [&](const auto& entry) { return !ids.count(entry.first); });
    setIdleClockTick(at);

    // Patched on a copy, so assignTools() can compare old and new and stay silent when they are
    // equal.
    std::vector<ManagedTool> patched = tools_;
    for (ManagedTool& tool : patched) {
        if (!tool.installed) continue;
        // The lookup is in lower case and so relies on lowercase keys in the engine's map.
        auto found = running.find(text::lowercased(tool.installed->bundleId));
        tool.installed->isRunning = found != running.end();
        // Cleared together with the flag, so a process id isn't kept after its process has ended.
        tool.installed->processIdentifier =
            found != running.end() ? std::optional<std::int32_t>(found->second) : std::nullopt;
    }
    // Order and names are untouched, so the search keys remain valid.
    assignTools(std::move(patched), false);
}

void ToolsHubStore::evaluateIdleAutoQuit() {
    if (shuttingDown_) return;
    const Instant at = now();
    setIdleClockTick(at);
    // Synced before choosing, so an app that has quit since the last tick isn't asked to quit.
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
        // An app may take long to quit, for instance while it asks about an unsaved document. It
        // isn't asked again until kIdleQuitRetryWindow has passed since the last request.
        if (asked != idleQuitAskedAt_.end() && at - asked->second < kIdleQuitRetryWindow) continue;
        // No time is recorded when the request fails, so the next tick may try again.
        if (!engine_->terminateTool(tool, false)) continue;
        idleQuitAskedAt_[key] = at;
        const QString name = q(tool.displayNameZh());
        names << name;
        minutes = limit;
        entries.push_back(AuditEntry::make(
            "idleAutoQuit", tool.id, "闲置 " + std::to_string(limit) + " 分钟自动退出 " + tool.displayNameZh(), true));
    }
    // Every due app may have been skipped above; then there is nothing to record or show.
    if (names.isEmpty()) return;
    // One pool task writes the entries in order and reads the log back after them, so the view
    // gets a log that includes them.
    runOnPool(
        [engine = engine_, entries] {
            for (const AuditEntry& entry : entries) engine->appendAudit(entry);
            return engine->loadAuditLog();
        },
        [this](AuditLog log) { setAuditLog(std::move(log)); });
    showBanner(QStringLiteral("闲置已自动关闭：") + names.join(kJoiner), false);
    if (preferences_.notifyOnUpdates) notificationService_->postIdleAutoQuit(names, minutes);
    // A request isn't an exit yet. The apps get a moment to close before their running flags are
    // read again.
    resyncAfter(std::chrono::milliseconds(600));
}

void ToolsHubStore::resyncAfter(std::chrono::milliseconds delay) {
    after(delay, [this] { syncRunningStates(now()); });
}

// Counts from idleClockTick_ and not from the present time, so the text moves together with
// idleClockTickChanged. No text is given for a tool that isn't running or has no limit.
std::optional<QString> ToolsHubStore::idleCountdownText(const ManagedTool& tool) const {
    if (!isRunning(tool)) return std::nullopt;
    const auto limit = preferences_.effectiveIdleAutoQuitMinutes(tool.id);
    if (!limit) return std::nullopt;
    // Nothing quits while the frontmost app is unknown, so no countdown shows.
    if (!monitor_ || !monitor_->frontmostKnown()) return std::nullopt;
    const std::string key = text::lowercased(tool.installed->bundleId);
    if (idleTracker_.frontmostBundleId == key) return QStringLiteral("使用中");
    const auto idle = idleTracker_.idleSeconds(key, idleClockTick_);
    // With no idle time on record the full limit is shown.
    if (!idle) return QString::number(*limit) + QStringLiteral(" 分钟后退出");
    const double remaining = std::max(0.0, double(IdleAutoQuitTracker::limitSeconds(*limit)) - *idle);
    // Rounded up: 90 seconds left show as 2 minutes and 61 seconds do too, while 60 or fewer lead
    // to the "about to quit" text. An overdue app has 0 left and gets that text as well.
    const double minutesLeft = std::ceil(remaining / 60.0);
    if (minutesLeft <= 1) return QStringLiteral("即将自动退出");
    return QString::number(std::int64_t(minutesLeft)) + QStringLiteral(" 分钟后退出");
}

// A number sets a limit for this tool; none removes the tool's entry instead of storing a zero.
void ToolsHubStore::setIdleAutoQuitOverride(std::optional<std::int64_t> minutes, const ManagedTool& tool) {
    AppPreferences updated = preferences_;
    if (minutes) {
        updated.toolIdleAutoQuitMinutes[tool.id] = *minutes;
    } else {
        updated.toolIdleAutoQuitMinutes.erase(tool.id);
    }
    setPreferences(updated);
    savePreferences();
    // Moves the clock so that countdown texts follow the new limit now, not at the next tick.
    setIdleClockTick(now());
}

// ---- Tool commands --------------------------------------------------------------

void ToolsHubStore::togglePin(const ManagedTool& tool) {
    AppPreferences updated = preferences_;
    // Pins are compared in lower case but stored as given, so a pin written in other letters is
    // removed instead of doubled.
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
    // A refresh under way works with a copy of the old preferences, so joining it through
    // refresh() could miss the new channel.
    refreshFollowUp();
}

void ToolsHubStore::toggleDeveloperMode() {
    AppPreferences updated = preferences_;
    updated.developerModeEnabled = !updated.developerModeEnabled;
    // The workspace tab and page belong to developer mode and are left with it. This happens
    // before the preferences signal, so views don't see the mode off with such a page still
    // selected.
    if (!updated.developerModeEnabled) {
        if (popoverTab_ == PopoverTab::workspace) setPopoverTab(PopoverTab::all);
        if (selectedDestination_ == SidebarDestination::workspace()) setSelectedDestination(SidebarDestination::all());
    }
    setPreferences(updated);
    savePreferences();
    refreshFollowUp();
}

void ToolsHubStore::openTool(const ManagedTool& tool) { engine_->openTool(tool); }

// The running flag isn't changed here, because the app may take a while to quit or stay open. The
// later sync reads the real state, also after a request that failed.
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
    // With no app asked to close there is nothing to announce, but the sync below still runs.
    if (count > 0) {
        showBanner(QStringLiteral("已向 ") + QString::number(count) + QStringLiteral(" 款运行中的应用发送关闭指令"),
                   false);
    }
    resyncAfter(std::chrono::milliseconds(550));
}

void ToolsHubStore::relaunchTool(const ManagedTool& tool) {
    engine_->relaunchTool(tool);
    showBanner(QStringLiteral("正在重启 ") + q(tool.displayNameZh()) + QStringLiteral("…"), false);
    // Twice the wait of a plain quit, as the app has to end and start again before the sync can
    // see its new process id.
    resyncAfter(std::chrono::milliseconds(900));
}

void ToolsHubStore::revealInFinder(const std::filesystem::path& url) { engine_->revealInFinder(url); }

void ToolsHubStore::openInTerminal(const QString& folderPath) {
    // A missing folder or a plain file ends the request before a terminal is started.
    if (folderPath.isEmpty() || !QFileInfo(folderPath).isDir()) return;
    // The desktop's chosen terminal, started in the folder; no shell in between.
    services_.startDetached(QStringLiteral("x-terminal-emulator"), {}, folderPath);
}

// An unknown permission gives the base address alone, while "accessibility", for instance, adds
// "_Accessibility".
QString ToolsHubStore::privacySettingsAddress(const QString& permission) {
    const QString base = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy");
    if (permission == QStringLiteral("screenRecording")) return base + QStringLiteral("_ScreenCapture");
    if (permission == QStringLiteral("accessibility")) return base + QStringLiteral("_Accessibility");
    if (permission == QStringLiteral("fullDiskAccess")) return base + QStringLiteral("_AllFiles");
    return base;
}

void ToolsHubStore::openPrivacySettings(const QString& permission) {
    // These panes exist only on the system the addresses name; here there is
    // nothing that could open them, so the request ends with the address.
    const QUrl address(privacySettingsAddress(permission));
    Q_UNUSED(address);
}

void ToolsHubStore::exportCatalogWithSavePanel() {
    panels_->chooseSaveFile(QStringLiteral("导出 Orvane catalog.json"), QStringLiteral("catalog.json"),
                            [guard = QPointer(this)](std::optional<QString> path) {
                                // No path means that the dialog was cancelled, which is not an
                                // error and shows no banner.
                                if (!guard || !path || path->isEmpty()) return;
                                // Exports the list as it stands when the dialog is answered; a
                                // refresh may have replaced it since the dialog opened.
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
                              // Folders are compared as plain text. One that is already listed
                              // changes nothing, not even developer mode.
                              if (std::find(updated.workspacePaths.begin(), updated.workspacePaths.end(), folder) !=
                                  updated.workspacePaths.end())
                                  return;
                              updated.workspacePaths.push_back(folder);
                              // The workspace page is left whenever developer mode is switched
                              // off, so adding a folder switches it on.
                              updated.developerModeEnabled = true;
                              guard->setPreferences(updated);
                              guard->savePreferences();
                              guard->refreshFollowUp();
                          });
}

// Returns the cached picture or none, without waiting for a file. The first call starts a lookup,
// and iconCacheChanged tells the views to ask again.
std::optional<QImage> ToolsHubStore::icon(const ManagedTool& tool) {
    auto cached = iconCache_.find(tool.bundleId);
    if (cached != iconCache_.end()) return cached->second;
    // Views may ask on each repaint; one lookup per bundle id at a time is enough.
    if (iconLookups_.count(tool.bundleId)) return std::nullopt;

    std::optional<QString> file;
    QString bundlePath;
    // An installed bundle goes before the icon file of a local project. With neither there is
    // nothing to look up.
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
            // Finding the icon inside the bundle reads the disk too, so it happens on the worker
            // together with the decoding.
            const std::optional<QString> path = bundlePath.isEmpty() ? file : bundleIconFile(bundlePath);
            return path ? decode(*path) : QImage();
        },
        [this, bundleId = tool.bundleId, bundlePath](QImage image) {
            iconLookups_.erase(bundleId);
            // This fallback runs on the GUI thread because the default one goes through QPixmap,
            // which belongs there. A project's icon file has no such fallback.
            if (image.isNull() && !bundlePath.isEmpty()) image = services_.fileIcon(bundlePath);
            if (image.isNull()) return;  // looked up again next time
            iconCache_[bundleId] = std::move(image);
            emit iconCacheChanged();
        });
    return std::nullopt;
}

std::size_t qHash(const SidebarDestination& destination, std::size_t seed) {
    // categoryValue counts for the category kind alone, so a leftover value in another kind
    // doesn't change its hash.
    std::size_t h = std::size_t(destination.kind) * 31 + seed;
    if (destination.kind == SidebarDestination::Kind::category) h = h * 31 + std::size_t(destination.categoryValue);
    return h;
}

std::string_view popoverTabTitle(PopoverTab tab) {
    switch (tab) {
        case PopoverTab::installed:
            return "已安装";
        case PopoverTab::all:
            return "全部工具";
        case PopoverTab::workspace:
            return "本地源码";
    }
    return "";
}

// The reverse of popoverTabTitle(). The title must match exactly, and an unknown one gives none.
std::optional<PopoverTab> popoverTabFromTitle(std::string_view title) {
    for (PopoverTab tab : kAllPopoverTabs) {
        if (popoverTabTitle(tab) == title) return tab;
    }
    return std::nullopt;
}

}  // namespace orvane::app
