#pragma once
// The desktop app's one state object: what every view reads, and the only way
// views change shared state or start work. It holds no widget; views observe
// it through its change signals (each emitted only when the value changed).
//
// Threads: the store lives on the GUI thread and every member is called there.
// Engine refreshes and actions run on the store's own worker pool; their
// results and progress reports come back by queued calls that are dropped once
// the store is gone. Delays go through the Scheduler, the time of day through
// the Clock, so tests drive both by hand.
//
// Start-up (the constructor) loads the preferences, starts watching their
// file, the running-app observation, the update scheduler and the idle
// monitor; it neither refreshes nor writes a file.
//
// The definition is split by concern, one file each:
//   tools_hub_store.cpp           construction, plumbing, the plain fields
//   tools_hub_store_refresh.cpp   refreshes and their follow-ups
//   tools_hub_store_actions.cpp   the action runner, progress, banner, shutdown
//   tools_hub_store_lists.cpp     derived lists and counts
//   tools_hub_store_updates.cpp   update checks and automatic updates
//   tools_hub_store_links.cpp     deep-link routing
//   tools_hub_store_running.cpp   running apps and idle auto-quit
//   tools_hub_store_commands.cpp  the tool commands (pin, channel, open, quit, export, icons)
//   tools_hub_store_preferences.cpp  loading the preferences, their notice, watching their file
// tools_hub_store_internal.hpp holds what they share.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app/hub_engine.hpp"
#include "app/app/hub_types.hpp"
#include "app/app/panel_service.hpp"
#include "app/app/running_app_monitor.hpp"
#include "app/app/scheduler.hpp"
#include "app/app/update_notification_service.hpp"
#include "core/actions/deep_link_command.hpp"
#include "core/actions/idle_auto_quit_tracker.hpp"
#include "core/platform/clock.hpp"

class QFileSystemWatcher;

namespace orvane::app {

// What the store works through. Null members get a harmless stand-in: no
// notification center (nothing is posted), no monitor (frontmost unknown),
// no panels (every dialog answers "cancel").
struct HubStoreServices {
    std::shared_ptr<HubEngine> engine;
    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<const platform::Clock> clock;
    NotificationCenter* notificationCenter = nullptr;  // reparented to the store
    bool runsFromAppBundle = false;
    RunningAppMonitor* monitor = nullptr;  // reparented to the store
    std::shared_ptr<PanelService> panels;
    // Starts a program detached (no shell), in `workingDirectory`. Default: QProcess::startDetached.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& workingDirectory)>
        startDetached;
    // Opens a pane of the system's settings by its address; false when there
    // is none. Unset: this system has no such panes.
    std::function<bool(const QUrl& address)> openSettingsPane;
    // Decodes an icon file off the GUI thread (default: QImageReader with the size limits).
    std::function<QImage(const QString& path)> decodeIcon;
    // The icon the platform shows for a file (default: QFileIconProvider). GUI thread.
    std::function<QImage(const QString& path)> fileIcon;
    int workerThreads = 4;
};

class ToolsHubStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isCommandPalettePresented READ isCommandPalettePresented WRITE setIsCommandPalettePresented NOTIFY
                   isCommandPalettePresentedChanged)
    Q_PROPERTY(bool bannerIsError READ bannerIsError NOTIFY bannerIsErrorChanged)
    Q_PROPERTY(int updatableCount READ updatableCount NOTIFY updatableCountChanged)

public:
    using Instant = std::chrono::system_clock::time_point;
    using ActiveTasks = std::map<std::string, ToolTaskProgress>;

    static constexpr std::chrono::milliseconds kBannerDuration{4500};
    static constexpr std::chrono::milliseconds kTaskCleanupDelay{1400};
    static constexpr std::chrono::milliseconds kFirstCheckDelay{12'000};
    static constexpr std::chrono::milliseconds kIdleMonitorInterval{30'000};
    static constexpr std::chrono::minutes kIdleQuitRetryWindow{5};
    static constexpr std::int64_t kMaxCheckIntervalHours = 8760;
    // Changes on disk settle this long before the file is read again.
    static constexpr std::chrono::milliseconds kPreferencesReloadDelay{150};

    explicit ToolsHubStore(HubStoreServices services, QObject* parent = nullptr);
    ~ToolsHubStore() override;

    // ---- Fields, in their order -------------------------------------------------
    const HubEngine& engine() const { return *engine_; }
    UpdateNotificationService* notificationService() const { return notificationService_; }

    const AppPreferences& preferences() const { return preferences_; }
    // Changes the settings in memory; savePreferences() writes them.
    void setPreferences(const AppPreferences& preferences);

    const std::vector<ManagedTool>& tools() const { return tools_; }
    void setTools(std::vector<ManagedTool> tools);
    const std::vector<std::string>& warnings() const { return warnings_; }
    void setWarnings(std::vector<std::string> warnings);
    const AuditLog& auditLog() const { return auditLog_; }
    void setAuditLog(AuditLog auditLog);
    std::int64_t backupTotalBytes() const { return backupTotalBytes_; }
    void setBackupTotalBytes(std::int64_t bytes);
    bool isRefreshing() const { return isRefreshing_; }
    const ActiveTasks& activeTasks() const { return activeTasks_; }
    void setActiveTasks(ActiveTasks tasks);
    SidebarDestination selectedDestination() const { return selectedDestination_; }
    void setSelectedDestination(SidebarDestination destination);
    const std::optional<std::string>& selectedToolId() const { return selectedToolId_; }
    void setSelectedToolId(std::optional<std::string> id);
    const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    PopoverTab popoverTab() const { return popoverTab_; }
    void setPopoverTab(PopoverTab tab);
    bool isCommandPalettePresented() const { return isCommandPalettePresented_; }
    void setIsCommandPalettePresented(bool presented);
    // The action banner while it shows, else the preferences notice.
    std::optional<QString> bannerMessage() const;
    bool bannerIsError() const;
    // Why this run uses the default preferences (their file cannot be used),
    // until a save replaces the file; it shows as the banner meanwhile.
    const std::optional<QString>& preferencesNotice() const { return preferencesNotice_; }
    // The banner informs rather than reports an outcome (shown by showNotice()).
    bool bannerIsNotice() const { return bannerMessage_ && bannerIsNotice_; }
    Instant idleClockTick() const { return idleClockTick_; }
    void setIdleClockTick(Instant tick);
    const std::map<std::string, QImage>& iconCache() const { return iconCache_; }
    RunningAppMonitor* runningAppMonitor() const { return monitor_; }
    std::optional<Scheduler::TaskId> updateSchedulerTask() const { return updateSchedulerTask_; }
    std::optional<Scheduler::TaskId> idleMonitorTask() const { return idleMonitorTask_; }
    const IdleAutoQuitTracker& idleTracker() const { return idleTracker_; }
    const std::function<void()>& openMainWindowAction() const { return openMainWindowAction_; }
    void setOpenMainWindowAction(std::function<void()> action);

    // ---- Refresh ----------------------------------------------------------------
    // Loads the tool list. While one runs, a call starts nothing and its `done`
    // runs when that one ends; a wider scope (remote during a local one) runs
    // once after it. `done` runs on the GUI thread, never inside the call.
    void refresh(bool includeRemote, std::function<void()> done = {});
    // The refresh after a local change: keeps the scope of the last completed
    // refresh and, when one is running, runs once after it, so what it shows
    // is current.
    void refreshFollowUp(std::function<void()> done = {});

    // ---- Actions, banner, saving ------------------------------------------------
    // Starts the action on the worker pool and returns. One action per tool at a
    // time: a second for a busy tool is not started (a banner says so).
    void perform(const ToolAction& action);
    void showBanner(const QString& message, bool isError);
    // The banner as a notice: neither a success nor an error; clears as showBanner's does.
    void showNotice(const QString& message);
    void savePreferences();
    // Reads "preferences.json" again by the start-up rules; called when the
    // file changed on disk, so the next save starts from what is there.
    void reloadPreferences();
    // Whether an action for this tool (lower-cased bundle id, else id) runs now.
    bool isBusy(const ManagedTool& tool) const;
    int runningActionCount() const { return runningActions_; }
    // Whether a running action is inside a step it should finish (an installer's replacement).
    bool inCriticalStep() const;
    // Whether the worker pool runs anything now: an action, a refresh, an update check, an icon.
    bool hasPoolWork() const { return pool_.activeThreadCount() > 0; }

    // ---- Derived lists ----------------------------------------------------------
    int updatableCount() const;
    std::vector<ManagedTool> runningTools() const;
    int installedCount() const;
    int localProjectCount() const;
    std::optional<ManagedTool> selectedTool() const;
    std::vector<ManagedTool> filteredMainTools() const;
    std::vector<ManagedTool> filteredPopoverTools() const;
    std::vector<ToolTaskProgress> activeTaskList() const;
    // The same two lists as positions in tools(), without copying a tool:
    // the form for list models that redraw on every keystroke.
    std::vector<std::size_t> filteredMainToolIndices() const;
    std::vector<std::size_t> filteredPopoverToolIndices() const;

    // ---- Update checks ------------------------------------------------------------
    void restartUpdateScheduler();
    void checkForUpdatesNow(bool userInitiated, std::function<void()> done = {});
    void sendTestNotification();

    // ---- Deep links ---------------------------------------------------------------
    // `fromNotification`: a click on one of our notifications, which needs no
    // confirmation. Links that install, update or build ask first otherwise.
    void handleDeepLink(const QString& url, bool fromNotification = false);
    std::optional<ManagedTool> matchTool(const std::string& query) const;

    // ---- Running apps and idle auto-quit -----------------------------------------
    void syncRunningStates(Instant now);
    void evaluateIdleAutoQuit();
    std::optional<QString> idleCountdownText(const ManagedTool& tool) const;
    void setIdleAutoQuitOverride(std::optional<std::int64_t> minutes, const ManagedTool& tool);

    // ---- Tool commands ------------------------------------------------------------
    void togglePin(const ManagedTool& tool);
    void setChannel(ReleaseChannel channel, const ManagedTool& tool);
    void toggleDeveloperMode();
    void openTool(const ManagedTool& tool);
    void terminateTool(const ManagedTool& tool, bool force);
    void terminateAllRunningTools();
    void relaunchTool(const ManagedTool& tool);
    void revealInFinder(const std::filesystem::path& url);
    void openInTerminal(const QString& folderPath);
    void openPrivacySettings(const QString& permission);
    void exportCatalogWithSavePanel();
    void addWorkspaceFolderWithPanel();
    // The cached icon; on a miss the icon is looked up (files are decoded off
    // the GUI thread) and iconCacheChanged() follows when it is ready.
    std::optional<QImage> icon(const ManagedTool& tool);

    static QString privacySettingsAddress(const QString& permission);
    static std::int64_t checkIntervalHours(std::int64_t configured);

    // ---- Quitting -----------------------------------------------------------------
    // Nothing new starts from here on; running builds are asked to end;
    // allActionsFinished() follows once the running actions have returned
    // (at once when none runs).
    void beginShutdown();
    bool isShuttingDown() const { return shuttingDown_; }

signals:
    void preferencesChanged();
    void toolsChanged();
    void warningsChanged();
    void auditLogChanged();
    void backupTotalBytesChanged();
    void isRefreshingChanged();
    void activeTasksChanged();
    void selectedDestinationChanged();
    void selectedToolIdChanged();
    void searchTextChanged();
    void popoverTabChanged();
    void isCommandPalettePresentedChanged();
    void bannerMessageChanged();
    void bannerIsErrorChanged();
    void bannerIsNoticeChanged();
    void idleClockTickChanged();
    void iconCacheChanged();
    void updateSchedulerTaskChanged();
    void idleMonitorTaskChanged();
    void idleTrackerChanged();
    void openMainWindowActionChanged();

    // Derived values: emitted when one of their inputs changed.
    void updatableCountChanged();
    void countsChanged();
    void runningToolsChanged();
    void selectedToolChanged();
    void filteredMainToolsChanged();
    void filteredPopoverToolsChanged();
    void activeTaskListChanged();

    void allActionsFinished();

private:
    struct RefreshRequest {
        bool includeRemote = false;
        std::vector<std::function<void()>> waiters;
    };
    struct ActionRun;

    void startRefresh(RefreshRequest request);
    void finishRefresh(RefreshSnapshot snapshot);
    void runAfterTurn(std::function<void()> block);
    void after(std::chrono::milliseconds delay, std::function<void()> block);
    Instant now() const { return clock_->now(); }

    // Worker pool: `work` runs there, `then` on the GUI thread unless the store is gone.
    template <class Work, class Then>
    void runOnPool(Work work, Then then);

    // Runs `action` on the pool with the run's process group; `then` gets the receipt on the GUI thread.
    template <class Then>
    void runAction(const std::shared_ptr<ActionRun>& run, ToolAction action, std::vector<ManagedTool> tools, Then then);
    void performGuarded(const ToolAction& action, std::vector<std::string> keys);
    void drainProgress(const std::shared_ptr<ActionRun>& run);
    void finishAction(const std::shared_ptr<ActionRun>& run, const ActionReceipt& receipt);
    void applyReports(std::vector<ToolTaskProgress> reports);
    void removeFinishedTasks();
    void markFinished();
    void setBanner(const QString& message, bool isError, bool isNotice);
    std::vector<std::string> keysFor(const ToolAction& action) const;
    static std::string guardKey(const ManagedTool& tool);
    static std::string guardKeyFor(const std::string& lookup, const std::vector<ManagedTool>& tools);

    void runAutomaticUpdates(std::vector<ManagedTool> candidates, QStringList names, bool userInitiated,
                             std::function<void()> done);
    void finishCheck(bool userInitiated, std::function<void()> done);
    void scheduleNextCheck(std::chrono::milliseconds delay, std::int64_t hours);

    void routeDeepLink(const DeepLinkCommand& command, bool fromNotification);
    void confirmThenPerform(const ToolAction& action, const QString& actionTitle, const ManagedTool& tool,
                            bool fromNotification);

    // The start-up reading: the preferences with the first-run rule, and the notice.
    AppPreferences readPreferences();
    struct BannerState {
        std::optional<QString> message;
        bool isError = false;
        bool isNotice = false;
    };
    BannerState bannerState() const;
    // Emits the banner's change signals for what differs from `before`.
    void emitBannerChanges(const BannerState& before);
    void startWatchingPreferences();
    void watchPreferences();
    void preferencesPathChanged();
    // After a successful save: the file is ours again, the notice goes.
    void preferencesSaved();

    void startObservingRunningApplications();
    void startIdleAutoQuitMonitor();
    void scheduleIdleMonitor();
    void resyncAfter(std::chrono::milliseconds delay);

    void emitToolInputs();
    void refreshUpdatableCount();
    void assignTools(std::vector<ManagedTool> tools, bool namesMayChange);
    // The search filter over the lower-cased texts ManagedTool::matches looks in.
    bool matchesSearch(std::size_t index, const std::string& needle) const;
    std::string searchNeedle() const;
    // The indices of the tools `keep` takes that match the search.
    template <class Keep>
    std::vector<std::size_t> searchedIndices(Keep keep) const;
    std::vector<ManagedTool> toolsAt(const std::vector<std::size_t>& indices) const;

    // Fields, in order.
    std::shared_ptr<HubEngine> engine_;
    UpdateNotificationService* notificationService_ = nullptr;
    AppPreferences preferences_;
    std::vector<ManagedTool> tools_;
    std::vector<std::string> warnings_;
    AuditLog auditLog_;
    std::int64_t backupTotalBytes_ = 0;
    bool isRefreshing_ = false;
    ActiveTasks activeTasks_;
    SidebarDestination selectedDestination_ = SidebarDestination::all();
    std::optional<std::string> selectedToolId_;
    QString searchText_;
    PopoverTab popoverTab_ = PopoverTab::all;
    bool isCommandPalettePresented_ = false;
    std::optional<QString> bannerMessage_;
    bool bannerIsError_ = false;
    bool bannerIsNotice_ = false;
    Instant idleClockTick_;
    std::map<std::string, QImage> iconCache_;
    RunningAppMonitor* monitor_ = nullptr;
    std::optional<Scheduler::TaskId> updateSchedulerTask_;
    std::optional<Scheduler::TaskId> idleMonitorTask_;
    IdleAutoQuitTracker idleTracker_;
    std::function<void()> openMainWindowAction_;
    std::optional<QString> preferencesNotice_;

    // Machinery.
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<const platform::Clock> clock_;
    std::shared_ptr<PanelService> panels_;
    HubStoreServices services_;
    QThreadPool pool_;
    std::optional<RefreshRequest> runningRefresh_;
    std::optional<RefreshRequest> pendingRefresh_;
    bool lastRefreshRemote_ = false;
    std::set<std::string> busyKeys_;
    bool allToolsBusy_ = false;
    int runningActions_ = 0;
    std::vector<std::shared_ptr<ActionRun>> actionRuns_;
    std::map<std::string, Instant> idleQuitAskedAt_;
    std::set<std::string> iconLookups_;
    std::uint64_t schedulerGeneration_ = 0;
    // Per tool of tools_, its lower-cased search texts (names do not change
    // with the running state, so running-state syncs keep them).
    std::vector<std::array<std::string, 7>> searchKeys_;
    int lastUpdatableCount_ = 0;
    bool shuttingDown_ = false;
    QFileSystemWatcher* preferencesWatcher_ = nullptr;
    QTimer preferencesReload_;
    // What the preferences file (and a link there) looked like when last read or written.
    std::vector<std::int64_t> preferencesStamp_;
};

}  // namespace orvane::app
