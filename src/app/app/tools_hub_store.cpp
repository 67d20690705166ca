#include <QFileIconProvider>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>

#include "app/app/icon_files.hpp"
#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

namespace {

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
    pool_.setMaxThreadCount(std::max(1, services_.workerThreads));

    // 1. The notification service comes first.
    if (services_.notificationCenter) services_.notificationCenter->setParent(this);
    notificationService_ =
        new UpdateNotificationService(services_.notificationCenter, services_.runsFromAppBundle, clock_, this);
    // 2.-3. Initial values; the engine.
    idleClockTick_ = now();
    monitor_ = services_.monitor;
    if (monitor_) monitor_->setParent(this);
    // 4.-6. Preferences with the first-run rule (in memory only).
    preferences_ = readPreferences();
    startWatchingPreferences();
    // 7. Notification clicks route here; our own links need no confirmation.
    notificationService_->onDeepLinkActivated = [guard = QPointer(this)](const QString& link) {
        if (!guard) return;
        guard->runAfterTurn([guard, link] {
            if (guard) guard->handleDeepLink(link, true);
        });
    };
    // 8.-10.
    startObservingRunningApplications();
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

}  // namespace orvane::app
