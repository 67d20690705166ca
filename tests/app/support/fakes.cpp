#include "app/support/fakes.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "core/catalog/catalog_loader.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/http/curl_http_client.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::testing {

namespace {
// Runs the block in the application object's thread on a later turn of the event loop, not inside
// the caller. The application object must exist, and a test has to process events before it sees
// the answer.
void later(std::function<void()> block) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(block), Qt::QueuedConnection);
}
}  // namespace

void Latch::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void Latch::wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers a release that came before the wait. A time-out is not reported, so the
    // caller goes on in the same way; isReleased() tells the two apart.
    changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
}

bool Latch::isReleased() const {
    std::lock_guard lock(mutex_);
    return released_;
}

void FakeHubEngine::setStoredPreferences(AppPreferences preferences, bool fileExists) {
    std::lock_guard lock(mutex_);
    stored_ = std::move(preferences);
    fileExists_ = fileExists;
}

void FakeHubEngine::keepPreferencesIn(const std::filesystem::path& dataDirectory) {
    auto engine = std::make_shared<app::ToolsHubEngine>(
        ToolsEngine(AtomicFileStore(dataDirectory), CatalogLoader(platform::sharedHttpClient()), AppScanner(),
                    std::nullopt, LocalWorkspaceEngine()));
    std::lock_guard lock(mutex_);
    onDisk_ = std::move(engine);
}

void FakeHubEngine::setTools(std::vector<ManagedTool> tools) {
    std::lock_guard lock(mutex_);
    tools_ = std::move(tools);
}

void FakeHubEngine::setRefreshScript(RefreshScript script) {
    std::lock_guard lock(mutex_);
    refreshScript_ = std::move(script);
}

// A second call puts a new latch in place. Refreshes that already copied the old one stay on it,
// and only the pointer returned earlier can release them early.
std::shared_ptr<Latch> FakeHubEngine::holdRefreshes() {
    std::lock_guard lock(mutex_);
    refreshLatch_ = std::make_shared<Latch>();
    return refreshLatch_;
}

void FakeHubEngine::stopHoldingRefreshes() {
    std::lock_guard lock(mutex_);
    if (refreshLatch_) refreshLatch_->release();
    refreshLatch_.reset();
}

void FakeHubEngine::releaseAll() {
    // Releasing under mutex_ cannot deadlock, because waiting calls hold only the latch's own
    // mutex.
    std::lock_guard lock(mutex_);
    if (refreshLatch_) refreshLatch_->release();
    if (actionLatch_) actionLatch_->release();
    refreshLatch_.reset();
    actionLatch_.reset();
}

void FakeHubEngine::setActionScript(ActionScript script) {
    std::lock_guard lock(mutex_);
    actionScript_ = std::move(script);
}

std::shared_ptr<Latch> FakeHubEngine::holdActions() {
    std::lock_guard lock(mutex_);
    actionLatch_ = std::make_shared<Latch>();
    return actionLatch_;
}

void FakeHubEngine::setSaveError(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    saveError_ = std::move(error);
}

void FakeHubEngine::setRunning(RunningMap running) {
    std::lock_guard lock(mutex_);
    running_ = std::move(running);
}

void FakeHubEngine::setTerminateAnswer(bool answer) {
    std::lock_guard lock(mutex_);
    terminateAnswer_ = answer;
}

int FakeHubEngine::refreshesStarted() const {
    std::lock_guard lock(mutex_);
    return refreshesStarted_;
}
int FakeHubEngine::refreshesFinished() const {
    std::lock_guard lock(mutex_);
    return refreshesFinished_;
}
std::vector<bool> FakeHubEngine::refreshScopes() const {
    std::lock_guard lock(mutex_);
    return scopes_;
}
std::vector<ToolAction> FakeHubEngine::executed() const {
    std::lock_guard lock(mutex_);
    return executed_;
}
std::vector<std::vector<ManagedTool>> FakeHubEngine::executedTools() const {
    std::lock_guard lock(mutex_);
    return executedTools_;
}
std::vector<AppPreferences> FakeHubEngine::executedPreferences() const {
    std::lock_guard lock(mutex_);
    return executedPreferences_;
}
std::vector<AppPreferences> FakeHubEngine::saved() const {
    std::lock_guard lock(mutex_);
    return saved_;
}
std::vector<std::string> FakeHubEngine::terminated() const {
    std::lock_guard lock(mutex_);
    return terminated_;
}
std::vector<std::string> FakeHubEngine::relaunched() const {
    std::lock_guard lock(mutex_);
    return relaunched_;
}
AuditLog FakeHubEngine::audit() const {
    std::lock_guard lock(mutex_);
    return audit_;
}
std::vector<std::shared_ptr<platform::ProcessGroup>> FakeHubEngine::processGroups() const {
    std::lock_guard lock(mutex_);
    return groups_;
}

AppPreferences FakeHubEngine::loadPreferences() const {
    std::lock_guard lock(mutex_);
    if (onDisk_) return onDisk_->loadPreferences();
    return stored_;
}

Expected<void, std::string> FakeHubEngine::savePreferences(const AppPreferences& preferences) const {
    std::lock_guard lock(mutex_);
    if (saveError_) return unexpected(*saveError_);
    saved_.push_back(preferences);
    if (onDisk_) return onDisk_->savePreferences(preferences);
    return {};
}

bool FakeHubEngine::preferencesFileExists() const {
    std::lock_guard lock(mutex_);
    if (onDisk_) return onDisk_->preferencesFileExists();
    return fileExists_;
}

std::optional<std::string> FakeHubEngine::preferencesProblem() const {
    std::lock_guard lock(mutex_);
    if (onDisk_) return onDisk_->preferencesProblem();
    return std::nullopt;
}

std::filesystem::path FakeHubEngine::preferencesURL() const {
    std::lock_guard lock(mutex_);
    if (onDisk_) return onDisk_->preferencesURL();
    return {};
}

// The script is picked before the wait, but tools_ and audit_ are read after it. If a test calls
// setTools() while an unscripted refresh is held, that refresh returns the new tools; a script set
// in the meantime applies only from the next one.
RefreshSnapshot FakeHubEngine::refresh(const AppPreferences& preferences, bool includeRemoteCatalogs, bool) const {
    std::shared_ptr<Latch> latch;
    RefreshScript script;
    {
        std::lock_guard lock(mutex_);
        ++refreshesStarted_;
        scopes_.push_back(includeRemoteCatalogs);
        latch = refreshLatch_;
        script = refreshScript_;
    }
    // mutex_ is free here, so a test can change the set-up and read the counters meanwhile.
    // Started 1 and finished 0 means that a refresh is under way.
    if (latch) latch->wait();
    RefreshSnapshot snapshot;
    if (script) {
        snapshot = script(preferences, includeRemoteCatalogs);
    } else {
        std::lock_guard lock(mutex_);
        snapshot.tools = tools_;
        snapshot.auditLog = audit_;
    }
    std::lock_guard lock(mutex_);
    ++refreshesFinished_;
    return snapshot;
}

// The call is recorded before the wait, so a test sees a held action in executed() at once. The
// four lists grow together: the same index in each belongs to the same call.
ActionReceipt FakeHubEngine::execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                                     const AppPreferences& preferences, const ProgressHandler& progress,
                                     std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const {
    std::shared_ptr<Latch> latch;
    ActionScript script;
    {
        std::lock_guard lock(mutex_);
        executed_.push_back(action);
        executedTools_.push_back(tools);
        executedPreferences_.push_back(preferences);
        groups_.push_back(buildProcessGroup);
        latch = actionLatch_;
        script = actionScript_;
    }
    if (latch) latch->wait();
    if (script) return script(action, tools, progress);
    return ActionReceipt("install", "x", true, "完成", Timestamp{});
}

void FakeHubEngine::openTool(const ManagedTool&) const {}

bool FakeHubEngine::terminateTool(const ManagedTool& tool, bool force) const {
    std::lock_guard lock(mutex_);
    terminated_.push_back(tool.id + (force ? "!" : ""));
    return terminateAnswer_;
}

int FakeHubEngine::terminateAllRunning(const std::vector<ManagedTool>& tools) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const ManagedTool& tool : tools) {
        // The tool's own flag and the running map must both say that it runs. The map is searched
        // by lower-case bundle id, so "com.Example.A" finds the key "com.example.a". Nothing is
        // taken out of the map, so a second call counts the same tools again.
        if (tool.installed && tool.installed->isRunning && running_.count(text::lowercased(tool.installed->bundleId))) {
            ++count;
            terminated_.push_back(tool.id);
        }
    }
    return count;
}

void FakeHubEngine::relaunchTool(const ManagedTool& tool) const {
    std::lock_guard lock(mutex_);
    relaunched_.push_back(tool.id);
}

void FakeHubEngine::revealInFinder(const std::filesystem::path&) const {}

Expected<void, std::string> FakeHubEngine::exportCatalogJSON(const std::vector<ManagedTool>&,
                                                             const std::filesystem::path& to) const {
    // Only the folder is checked; no file is written. A bare name such as "tools.json" has an
    // empty parent path and is refused.
    if (to.parent_path().empty() || !std::filesystem::is_directory(to.parent_path()))
        return unexpected(std::string("无法写入 ") + to.string());
    return {};
}

RunningMap FakeHubEngine::currentRunningApplications() const {
    std::lock_guard lock(mutex_);
    return running_;
}

AuditLog FakeHubEngine::loadAuditLog() const {
    std::lock_guard lock(mutex_);
    return audit_;
}

void FakeHubEngine::appendAudit(const AuditEntry& entry) const {
    std::lock_guard lock(mutex_);
    audit_.insert(audit_.begin(), entry);
}

// A negative delay counts as zero. Even a task that is due now waits for the next advance(), for
// which 0 ms is enough.
app::Scheduler::TaskId FakeScheduler::after(std::chrono::milliseconds delay, std::function<void()> callback) {
    const TaskId id = nextId_++;
    tasks_.push_back({now_ + std::max(delay, std::chrono::milliseconds(0)), id, std::move(callback)});
    return id;
}

void FakeScheduler::cancel(TaskId id) {
    std::erase_if(tasks_, [id](const Task& task) { return task.id == id; });
}

// Runs what falls due up to and including the target, also tasks added by callbacks on the way.
// With now at 0 and a task that re-arms itself every 100 ms, advance(250) runs it at 100 and 200,
// then leaves now at 250 and the next run 50 ms away.
void FakeScheduler::advance(std::chrono::milliseconds by) {
    const auto target = now_ + by;
    for (;;) {
        auto next = std::min_element(tasks_.begin(), tasks_.end(), [](const Task& a, const Task& b) {
            return a.due != b.due ? a.due < b.due : a.id < b.id;
        });
        if (next == tasks_.end() || next->due > target) break;
        // Taken out of the list before it runs, since the callback may add or cancel tasks and so
        // invalidate the iterator.
        Task task = std::move(*next);
        tasks_.erase(next);
        // Both clocks stand at the due time before the callback runs, so a delay it asks for
        // counts from there. This step needs the old now_ and so comes first.
        if (clock_) clock_->advance(task.due - now_);
        now_ = task.due;
        task.callback();
    }
    if (clock_) clock_->advance(target - now_);
    now_ = target;
}

std::vector<std::chrono::milliseconds> FakeScheduler::pendingDelays() const {
    std::vector<std::chrono::milliseconds> delays;
    for (const Task& task : tasks_) delays.push_back(task.due - now_);
    std::sort(delays.begin(), delays.end());
    return delays;
}

void FakeNotificationCenter::mayPost(std::function<void(bool)> answer) {
    ++permissionQuestions;
    later([answer, allowed = allowed] { answer(allowed); });
}

void FakeNotificationCenter::post(const app::NotificationRequest& request, std::function<void(bool)> done) {
    if (accepts) posted.push_back(request);
    later([done, accepted = accepts] {
        if (done) done(accepted);
    });
}

void FakePanels::confirm(const app::Confirmation& question, std::function<void(bool)> answer) {
    questions.push_back(question);
    bool accepted = false;
    if (!confirmAnswers.empty()) {
        accepted = confirmAnswers.front();
        confirmAnswers.pop_front();
    }
    later([answer, accepted] { answer(accepted); });
}

void FakePanels::chooseSaveFile(const QString& title, const QString&,
                                std::function<void(std::optional<QString>)> answer) {
    titles.push_back(title);
    later([answer, path = saveAnswer] { answer(path); });
}

void FakePanels::chooseFolder(const QString& title, std::function<void(std::optional<QString>)> answer) {
    titles.push_back(title);
    later([answer, path = folderAnswer] { answer(path); });
}

}  // namespace orvane::testing
