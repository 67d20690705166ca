#pragma once
// Fakes of the store's services for Qt tests. The engine's blocking calls run
// on the store's worker pool; a Latch holds them there until the test lets go.

#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "app/app/hub_engine.hpp"
#include "app/app/notification_center.hpp"
#include "app/app/panel_service.hpp"
#include "app/app/running_app_monitor.hpp"
#include "app/app/scheduler.hpp"
#include "core/platform/clock.hpp"

namespace orvane::testing {

// A gate that opens once. release() may come before wait(), which then returns at once, and
// nothing closes it again; a new hold needs a new Latch.
class Latch {
public:
    void release();
    // Waits at most 20 s, so a test that forgets to release fails instead of hanging.
    void wait();
    bool isReleased() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class FakeHubEngine final : public app::HubEngine {
public:
    using RefreshScript = std::function<RefreshSnapshot(const AppPreferences&, bool includeRemote)>;
    using ActionScript =
        std::function<ActionReceipt(const ToolAction&, const std::vector<ManagedTool>&, const ProgressHandler&)>;

    // ---- set-up (before or between calls) ----
    void setStoredPreferences(AppPreferences preferences, bool fileExists = true);
    // From now on the preferences are loaded from, saved to and watched in
    // "preferences.json" of `dataDirectory`, by the app's real engine calls.
    void keepPreferencesIn(const std::filesystem::path& dataDirectory);
    void setTools(std::vector<ManagedTool> tools);  // what every refresh returns
    void setRefreshScript(RefreshScript script);
    // Refreshes started from now on wait for the latch.
    std::shared_ptr<Latch> holdRefreshes();
    void stopHoldingRefreshes();
    // Lets every held refresh and action go.
    void releaseAll();
    void setActionScript(ActionScript script);
    std::shared_ptr<Latch> holdActions();
    void setSaveError(std::optional<std::string> error);
    void setRunning(RunningMap running);
    void setTerminateAnswer(bool answer);

    // ---- what happened ----
    int refreshesStarted() const;
    int refreshesFinished() const;
    std::vector<bool> refreshScopes() const;  // includeRemote of each refresh, in order
    std::vector<ToolAction> executed() const;
    std::vector<std::vector<ManagedTool>> executedTools() const;
    std::vector<AppPreferences> executedPreferences() const;
    // Successful saves in order. They do not change what loadPreferences() returns.
    std::vector<AppPreferences> saved() const;
    std::vector<std::string> terminated() const;  // "<id>" or "<id>!" for force
    std::vector<std::string> relaunched() const;
    // Newest first, filled only by appendAudit(); execute() adds nothing.
    AuditLog audit() const;
    std::vector<std::shared_ptr<platform::ProcessGroup>> processGroups() const;

    // ---- HubEngine ----
    AppPreferences loadPreferences() const override;
    Expected<void, std::string> savePreferences(const AppPreferences& preferences) const override;
    bool preferencesFileExists() const override;
    std::optional<std::string> preferencesProblem() const override;
    std::filesystem::path preferencesURL() const override;
    RefreshSnapshot refresh(const AppPreferences& preferences, bool includeRemoteCatalogs,
                            bool checkCodeSigning) const override;
    ActionReceipt execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                          const AppPreferences& preferences, const ProgressHandler& progress,
                          std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const override;
    void openTool(const ManagedTool& tool) const override;
    bool terminateTool(const ManagedTool& tool, bool force) const override;
    int terminateAllRunning(const std::vector<ManagedTool>& tools) const override;
    void relaunchTool(const ManagedTool& tool) const override;
    void revealInFinder(const std::filesystem::path& url) const override;
    Expected<void, std::string> exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                  const std::filesystem::path& to) const override;
    RunningMap currentRunningApplications() const override;
    AuditLog loadAuditLog() const override;
    void appendAudit(const AuditEntry& entry) const override;

private:
    mutable std::mutex mutex_;
    AppPreferences stored_;
    bool fileExists_ = false;
    std::shared_ptr<const app::ToolsHubEngine> onDisk_;
    std::vector<ManagedTool> tools_;
    RefreshScript refreshScript_;
    std::shared_ptr<Latch> refreshLatch_;
    ActionScript actionScript_;
    std::shared_ptr<Latch> actionLatch_;
    std::optional<std::string> saveError_;
    RunningMap running_;
    bool terminateAnswer_ = true;
    mutable int refreshesStarted_ = 0;
    mutable int refreshesFinished_ = 0;
    mutable std::vector<bool> scopes_;
    mutable std::vector<ToolAction> executed_;
    mutable std::vector<std::vector<ManagedTool>> executedTools_;
    mutable std::vector<AppPreferences> executedPreferences_;
    mutable std::vector<AppPreferences> saved_;
    mutable std::vector<std::string> terminated_;
    mutable std::vector<std::string> relaunched_;
    mutable AuditLog audit_;
    mutable std::vector<std::shared_ptr<platform::ProcessGroup>> groups_;
};

// Time moved by hand: after() callbacks run inside advance(), in due order,
// and the wall clock moves with it.
class FakeScheduler final : public app::Scheduler {
public:
    // The clock may be null; then only now() moves.
    explicit FakeScheduler(std::shared_ptr<platform::ManualClock> clock) : clock_(std::move(clock)) {}

    TaskId after(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(TaskId id) override;

    void advance(std::chrono::milliseconds by);
    std::size_t pendingCount() const { return tasks_.size(); }
    // Delays of the pending tasks from now, soonest first.
    std::vector<std::chrono::milliseconds> pendingDelays() const;
    std::chrono::milliseconds now() const { return now_; }

private:
    struct Task {
        // A point on the scale of now_, not a delay.
        std::chrono::milliseconds due;
        TaskId id;
        std::function<void()> callback;
    };
    std::shared_ptr<platform::ManualClock> clock_;
    std::vector<Task> tasks_;
    std::chrono::milliseconds now_{0};
    // Grows with each task and so breaks ties between equal due times in the order of adding.
    TaskId nextId_ = 1;
};

// A monitor that does nothing on its own: the flags show that start() and stop() were called, and
// stop() does not clear started.
class FakeMonitor final : public app::RunningAppMonitor {
    Q_OBJECT
public:
    using RunningAppMonitor::RunningAppMonitor;

    void start() override { started = true; }
    void stop() override { stopped = true; }
    bool frontmostKnown() const override { return known; }
    // With known false the stored frontmost is hidden: it may hold "com.example.a" and the result
    // is still nullopt.
    std::optional<std::string> frontmostBundleId() const override { return known ? frontmost : std::nullopt; }

    bool started = false;
    bool stopped = false;
    bool known = true;
    std::optional<std::string> frontmost;
};

class FakeNotificationCenter final : public app::NotificationCenter {
    Q_OBJECT
public:
    using NotificationCenter::NotificationCenter;

    void mayPost(std::function<void(bool)> answer) override;
    void post(const app::NotificationRequest& request, std::function<void(bool)> done) override;

    // The answer to mayPost(), copied when it is asked.
    bool allowed = true;
    // When false, post() drops the request and reports false to done.
    bool accepts = true;
    int permissionQuestions = 0;
    std::vector<app::NotificationRequest> posted;

    void click(const QString& link) { emit activated(link); }
};

// Answers each dialog without showing one. The answer arrives through the event queue, so a test
// must process events to let it through.
class FakePanels final : public app::PanelService {
public:
    void confirm(const app::Confirmation& question, std::function<void(bool)> answer) override;
    void chooseSaveFile(const QString& title, const QString& proposedName,
                        std::function<void(std::optional<QString>)> answer) override;
    void chooseFolder(const QString& title, std::function<void(std::optional<QString>)> answer) override;

    // One entry is used up per question: with a single true in it, the first question gets true
    // and the second false.
    std::deque<bool> confirmAnswers;  // empty: cancel
    // Given to each save dialog until the test changes it; nullopt stands for no choice.
    std::optional<QString> saveAnswer;
    std::optional<QString> folderAnswer;
    std::vector<app::Confirmation> questions;
    std::vector<QString> titles;
};

}  // namespace orvane::testing
