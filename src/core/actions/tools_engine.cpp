#include "core/actions/tools_engine.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <system_error>

#include "core/actions/log_box.hpp"
#include "core/actions/tool_merge.hpp"
#include "core/base/system_error_text.hpp"
#include "core/catalog/builtin_catalog.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/data_directory.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane {
namespace fs = std::filesystem;

namespace {

// These names go into audit entries and receipts. Updating a single tool is recorded as kInstall,
// because it runs through the same handler as an install.
constexpr const char* kInstall = "install";
constexpr const char* kUpdateAll = "updateAll";
constexpr const char* kRollback = "rollback";
constexpr const char* kUninstall = "uninstall";
constexpr const char* kDevBuild = "devBuild";
constexpr const char* kClearBackups = "clearBackups";

// What the user reads of an exception that ended an action: the library's
// English only when it gives no number.
std::string reasonOf(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) return errorCodeText(system->code());
    return error.what();
}

// The new version is in place and the old one kept under "Backups"; only its
// index entry is missing, which the next run adds.
std::string unindexedBackupMessage(const char* done, const InstallOutcome& outcome) {
    return done + outcome.installedVersion + "，但回滚备份未能记入索引：" + *outcome.backupIndexFailure;
}

// The first look comes after 600 ms and is not counted as waiting. With 100 ms steps up to 4000
// ms, a copy that never quits delays the reopening by about 4.6 seconds.
constexpr auto kRelaunchFirstLook = std::chrono::milliseconds(600);
constexpr auto kRelaunchPollInterval = std::chrono::milliseconds(100);
constexpr auto kRelaunchPatience = std::chrono::milliseconds(4000);

// Without a home directory the per-user folder stays unset and the installer is given
// /Applications alone. The platform passed in must already have its defaults, since its workspace
// is handed on.
AtomicInstaller makeDefaultInstaller(const AtomicFileStore& store, const ToolsEnginePlatform& platform) {
    std::optional<fs::path> userApplications;
    if (auto home = platform::homeDirectory()) userApplications = *home / "Applications";
    InstallerPlatform installerPlatform;
    installerPlatform.workspace = platform.workspace;
    return AtomicInstaller(store, "/Applications", userApplications, std::move(installerPlatform));
}

// Only what the caller left empty is filled in. The methods below use workspace, mainQueue and
// clock without a null check and depend on this.
ToolsEnginePlatform withDefaults(ToolsEnginePlatform platform) {
    if (!platform.workspace) platform.workspace = std::make_shared<platform::LinuxWorkspace>();
    if (!platform.mainQueue) platform.mainQueue = platform::sharedLoopMainQueue();
    if (!platform.clock) platform.clock = platform::systemClock();
    return platform;
}

// The installer counts backups in an int; a larger preference means "keep all".
int backupCount(std::int64_t maxBackupsPerTool) {
    // A plain cast would wrap with a 32-bit int: 4294967297 would become 1 and nearly all backups
    // would be dropped. Clamped, it becomes 2147483647.
    return static_cast<int>(
        std::clamp<std::int64_t>(maxBackupsPerTool, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Only the candidate is lower-cased here. The first argument must be so already, which lets
// findTool convert the wanted key once for the whole list.
bool sameKey(const std::string& lowercasedKey, std::string_view candidate) {
    return text::compareCanonical(lowercasedKey, text::lowercased(candidate)) == 0;
}

// A stable lock-file name for a bundle identifier, whatever characters it holds.
std::string lockName(const std::string& bundleId) {
    // Should two identifiers share a hash, their tools merely share a lock and are not worked on
    // at the same time.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    // Lower-casing first gives spellings that differ only in case the same lock, just as the merge
    // treats them as the same bundle.
    for (unsigned char c : text::lowercased(bundleId)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    // The prefix takes 5 characters, the hash 16 and the terminator 1, so 22 bytes are used and
    // the name is never cut.
    char name[32];
    std::snprintf(name, sizeof name, "tool-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

}  // namespace

// Members are initialised in the order the class declares them, so platform_ and store_ must be
// declared before installer_. The default installer is built from those members because the
// parameters of the same purpose have been moved from by then.
ToolsEngine::ToolsEngine(AtomicFileStore store, CatalogLoader catalogLoader, AppScanner scanner,
                         std::optional<AtomicInstaller> installer, LocalWorkspaceEngine workspaceEngine,
                         ToolsEnginePlatform platform)
    : platform_(withDefaults(std::move(platform))),
      store_(std::move(store)),
      catalogLoader_(std::move(catalogLoader)),
      scanner_(std::move(scanner)),
      installer_(installer ? std::move(*installer) : makeDefaultInstaller(store_, platform_)),
      workspaceEngine_(std::make_shared<const LocalWorkspaceEngine>(std::move(workspaceEngine))) {}

// The fallback folder goes into the returned preferences only. Nothing is saved here, so it is
// looked for again on each load for as long as the stored paths are empty.
AppPreferences ToolsEngine::loadPreferences() const {
    AppPreferences preferences = store_.loadPreferences();
    if (preferences.workspacePaths.empty()) {
        if (auto home = platform::homeDirectory()) {
            fs::path candidate = *home / "mac-app";
            std::error_code ec;
            // With an error code, a check that fails counts as false instead of throwing, so the
            // preferences still load without the fallback.
            if (fs::exists(candidate, ec)) {
                // Normalising works on the text alone: a home of /home/u/./ gives /home/u/mac-app.
                // The size test in the loop below keeps a bare slash from becoming an empty path.
                std::string path = candidate.lexically_normal().string();
                while (path.size() > 1 && path.back() == '/') path.pop_back();
                preferences.workspacePaths.push_back(path);
            }
        }
    }
    return preferences;
}

Expected<void, StoreError> ToolsEngine::savePreferences(const AppPreferences& preferences) const {
    return store_.savePreferences(preferences);
}

// warnings is declared outside the try so that it survives the unwinding. Only running out of
// memory is handled here; other exceptions pass on to the caller.
RefreshSnapshot ToolsEngine::refresh(const AppPreferences& preferences, bool includeRemoteCatalogs,
                                     bool checkCodeSigning) const {
    std::vector<std::string> warnings;
    try {
        return refreshUnguarded(preferences, includeRemoteCatalogs, checkCodeSigning, warnings);
    } catch (const std::bad_alloc&) {
        // What was read is gone with the stack; the sources' own warnings
        // stay, and the list is left empty with its reason beside them.
        RefreshSnapshot failed;
        failed.warnings = std::move(warnings);
        failed.warnings.push_back(kRefreshOutOfMemoryWarning);
        return failed;
    }
}

// The caller's warnings are filled as soon as the catalogs are loaded, so refresh can still report
// them if a later step runs out of memory.
RefreshSnapshot ToolsEngine::refreshUnguarded(const AppPreferences& preferences, bool includeRemoteCatalogs,
                                              bool checkCodeSigning, std::vector<std::string>& warnings) const {
    // What a killed install left is put right before anything is read.
    installer_.recoverInterruptedInstalls();

    RefreshSnapshot snapshot;
    std::vector<ToolManifest> manifests;
    if (includeRemoteCatalogs) {
        CatalogLoadResult loaded =
            catalogLoader_.loadCatalogs(preferences.sources, true, preferences.enableGitHubReleaseFallback);
        manifests = std::move(loaded.manifests);
        warnings = std::move(loaded.warnings);
    } else {
        // The built-in seed takes the place of the loaded catalogs, and warnings stays empty on
        // this path.
        manifests = BuiltinCatalog::makeOfficialSeed().tools;
    }
    std::vector<InstalledAppRecord> installed = scanner_.scanInstalledApps(checkCodeSigning);
    std::vector<LocalWorkspaceProject> projects;
    // With developer mode off the project list stays empty, so no tool gets a localProject and
    // devBuildAndInstall finds nothing to build.
    if (preferences.developerModeEnabled) projects = workspaceEngine_->scanWorkspaces(preferences.workspacePaths);

    std::vector<RollbackSnapshot> backups;
    // Reading can fail, or succeed and find no index. Both leave backups empty, so the refresh
    // goes on and the tools simply have no version to roll back to.
    if (auto index = store_.readJSON<BackupIndex>(store_.backupIndexURL()); index && index->has_value()) {
        backups = std::move((*index)->snapshots);
    }
    // The manifests move into their tools: a large catalog is not held twice.
    snapshot.tools = mergeTools(std::move(manifests), installed, projects, backups, preferences);
    snapshot.backupTotalBytes = installer_.totalBackupBytes();
    // Only what the log keeps is held, however long the file has grown.
    snapshot.auditLog = store_.loadAuditLog(kMaxAuditEntries);
    // This move comes last on purpose: once the texts are in snapshot, an exception would destroy
    // them together with it.
    snapshot.warnings = std::move(warnings);
    return snapshot;
}

// The const list selects the copying overload, so the caller's manifests are left as they were.
std::vector<ManagedTool> ToolsEngine::mergeAll(const std::vector<ToolManifest>& manifests,
                                               const std::vector<InstalledAppRecord>& installedApps,
                                               const std::vector<LocalWorkspaceProject>& localProjects,
                                               const std::vector<RollbackSnapshot>& backups,
                                               const AppPreferences& preferences) {
    return mergeTools(manifests, installedApps, localProjects, backups, preferences);
}

// All names of one tool are tried before the next tool is looked at, so position in the list
// counts for more than the kind of name. If the first tool has the display name abc and the second
// the id abc, the key ABC finds the first. The result is a copy and does not depend on the list
// afterwards.
std::optional<ManagedTool> ToolsEngine::findTool(const std::string& key, const std::vector<ManagedTool>& tools) {
    const std::string wanted = text::lowercased(key);
    for (const auto& tool : tools) {
        if (sameKey(wanted, tool.id) || sameKey(wanted, tool.bundleId) || sameKey(wanted, tool.displayNameEn()) ||
            sameKey(wanted, tool.displayNameZh()) ||
            (tool.localProject && sameKey(wanted, tool.localProject->folderName))) {
            return tool;
        }
    }
    return std::nullopt;
}

template <class Body>
auto ToolsEngine::withToolLock(const std::string& bundleId, Body&& body) const {
    using Result = decltype(body());
    std::optional<Result> result;
    auto locked = store_.withLockInFolder(store_.cacheRootURL(), lockName(bundleId), [&] { result.emplace(body()); });
    if (!locked) return Result(unexpected(InstallerError::fromStore(std::move(locked).error())));
    return std::move(*result);
}

// The entry and the receipt are made from the same Outcome and carry the same text. The clock is
// read once for each, so their times can differ slightly. The entry limit is the one refresh loads
// the log with.
ActionReceipt ToolsEngine::finish(const Outcome& outcome) const {
    AuditEntry entry;
    entry.id = text::makeUUIDString();
    entry.timestamp = platform_.clock->timestamp();
    entry.action = outcome.actionName;
    entry.targetId = outcome.targetId;
    entry.summary = outcome.message;
    entry.succeeded = outcome.succeeded;
    store_.appendAudit(entry, kMaxAuditEntries);
    return ActionReceipt(outcome.actionName, outcome.targetId, outcome.succeeded, outcome.message,
                         platform_.clock->timestamp());
}

ActionReceipt ToolsEngine::execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                                   const AppPreferences& preferences, const ProgressHandler& progress,
                                   std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const {
    try {
        return executeUnguarded(action, tools, preferences, progress, std::move(buildProcessGroup));
    } catch (const std::exception& error) {
        // Only resource exhaustion gets here; it still ends as a receipt.
        try {
            const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(&error) != nullptr;
            return finish(unexpectedFailure(action, outOfMemory ? std::string(kOutOfMemoryMessage) : reasonOf(error)));
        } catch (const std::bad_alloc&) {
            // Not even the audit entry fits: the receipt alone, which the
            // unwinding has made room for.
            Outcome outcome = unexpectedFailure(action, kOutOfMemoryMessage);
            return ActionReceipt(outcome.actionName, outcome.targetId, false, outcome.message,
                                 platform_.clock->timestamp());
        }
    }
}

ActionReceipt ToolsEngine::executeUnguarded(const ToolAction& action, const std::vector<ManagedTool>& tools,
                                            const AppPreferences& preferences, const ProgressHandler& progress,
                                            std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const {
    // Reports go nowhere rather than to an empty function.
    const ProgressHandler report = progress ? progress : ProgressHandler([](const ToolTaskProgress&) {});
    if (auto* install = action.as<ToolAction::Install>()) {
        return finish(this->install(install->toolId, install->channel, tools, preferences, report, buildProcessGroup));
    }
    if (auto* update = action.as<ToolAction::Update>()) {
        return finish(install(update->toolId, std::nullopt, tools, preferences, report, buildProcessGroup));
    }
    if (action.as<ToolAction::UpdateAll>()) return updateAll(tools, preferences, report, buildProcessGroup);
    if (auto* rollbackAction = action.as<ToolAction::Rollback>()) {
        return finish(rollback(*rollbackAction, tools, preferences, report));
    }
    if (auto* uninstallAction = action.as<ToolAction::Uninstall>()) return finish(uninstall(*uninstallAction, tools));
    if (auto* build = action.as<ToolAction::DevBuildAndInstall>()) {
        return finish(devBuildAndInstall(*build, tools, preferences, report, std::move(buildProcessGroup)));
    }
    return finish(clearBackups(std::get<ToolAction::ClearBackups>(action.value)));
}

// The target is taken from the action alone, without looking up a tool, so it is the key as the
// caller wrote it. Handlers that found their tool report its id instead. What matches no branch is
// reported as updateAll.
ToolsEngine::Outcome ToolsEngine::unexpectedFailure(const ToolAction& action, std::string message) {
    if (auto* a = action.as<ToolAction::Install>()) return {kInstall, a->toolId, false, std::move(message)};
    if (auto* a = action.as<ToolAction::Update>()) return {kInstall, a->toolId, false, std::move(message)};
    if (auto* a = action.as<ToolAction::Rollback>()) return {kRollback, a->toolId, false, std::move(message)};
    if (auto* a = action.as<ToolAction::Uninstall>()) return {kUninstall, a->toolId, false, std::move(message)};
    if (auto* a = action.as<ToolAction::DevBuildAndInstall>()) return {kDevBuild, a->toolId, false, std::move(message)};
    if (auto* a = action.as<ToolAction::ClearBackups>()) {
        return {kClearBackups, a->bundleId.value_or("all"), false, std::move(message)};
    }
    return {kUpdateAll, "all", false, std::move(message)};
}

ToolsEngine::Outcome ToolsEngine::install(const std::string& toolId, const std::optional<ReleaseChannel>& channel,
                                          const std::vector<ManagedTool>& tools, const AppPreferences& preferences,
                                          const ProgressHandler& progress,
                                          const std::shared_ptr<platform::ProcessGroup>& cancellation) const {
    auto tool = findTool(toolId, tools);
    if (!tool) return {kInstall, toolId, false, "未找到工具：" + toolId};
    return installTool(*tool, channel, preferences, progress, cancellation);
}

ToolsEngine::Outcome ToolsEngine::installTool(const ManagedTool& tool, const std::optional<ReleaseChannel>& channel,
                                              const AppPreferences& preferences, const ProgressHandler& progress,
                                              const std::shared_ptr<platform::ProcessGroup>& cancellation) const {
    const ReleaseChannelInfo* release =
        tool.manifest ? tool.manifest->release(channel.value_or(tool.selectedChannel)) : nullptr;
    if (!release) return {kInstall, tool.id, false, "该工具暂无可下载的远程版本，可尝试开发者模式本地构建"};
    auto outcome = withToolLock(tool.bundleId, [&] {
        return installer_.installFromRemote(tool, *release, backupCount(preferences.maxBackupsPerTool),
                                            preferences.preferUserApplications, true, progress, cancellation);
    });
    if (!outcome) return {kInstall, tool.id, false, outcome.error().description()};
    if (outcome->backupIndexFailure) return {kInstall, tool.id, true, unindexedBackupMessage("已更新至 v", *outcome)};
    return {kInstall, tool.id, true, "已安装 " + tool.displayNameZh() + " v" + outcome->installedVersion};
}

ActionReceipt ToolsEngine::updateAll(const std::vector<ManagedTool>& tools, const AppPreferences& preferences,
                                     const ProgressHandler& progress,
                                     const std::shared_ptr<platform::ProcessGroup>& cancellation) const {
    std::vector<const ManagedTool*> candidates;
    for (const auto& tool : tools) {
        if (tool.hasUpdate()) candidates.push_back(&tool);
    }
    if (candidates.empty()) return finish({kUpdateAll, "all", true, "所有已安装工具均已是最新版本"});

    int succeeded = 0;
    std::vector<std::string> failedNames;
    for (const ManagedTool* candidate : candidates) {
        // Each candidate itself: a lookup by its id could find an earlier tool.
        if (finish(installTool(*candidate, std::nullopt, preferences, progress, cancellation)).succeeded) {
            ++succeeded;
        } else {
            failedNames.push_back(candidate->displayNameZh());
        }
    }
    if (failedNames.empty()) {
        return finish({kUpdateAll, "all", true, "已全部更新 " + std::to_string(succeeded) + " 款工具"});
    }
    std::string names;
    for (std::size_t i = 0; i < failedNames.size(); ++i) names += (i ? "、" : "") + failedNames[i];
    return finish({kUpdateAll, "all", false, "已更新 " + std::to_string(succeeded) + " 款，失败：" + names});
}

ToolsEngine::Outcome ToolsEngine::rollback(const ToolAction::Rollback& action, const std::vector<ManagedTool>& tools,
                                           const AppPreferences& preferences, const ProgressHandler& progress) const {
    auto tool = findTool(action.toolId, tools);
    if (!tool) return {kRollback, action.toolId, false, "未找到工具：" + action.toolId};
    if (tool->backups.empty()) return {kRollback, tool->id, false, "该工具暂无可回滚的历史版本"};
    const RollbackSnapshot* chosen = &tool->backups.front();
    if (action.snapshotId) {
        auto named = std::find_if(tool->backups.begin(), tool->backups.end(),
                                  [&](const RollbackSnapshot& s) { return s.id == *action.snapshotId; });
        if (named != tool->backups.end()) chosen = &*named;
    }
    auto outcome = withToolLock(chosen->bundleId, [&] {
        return installer_.rollback(chosen->id, backupCount(preferences.maxBackupsPerTool),
                                   preferences.preferUserApplications, progress);
    });
    if (!outcome) return {kRollback, tool->id, false, outcome.error().description()};
    if (outcome->backupIndexFailure) return {kRollback, tool->id, true, unindexedBackupMessage("已回滚至 v", *outcome)};
    return {kRollback, tool->id, true, "已将 " + tool->displayNameZh() + " 回滚至 v" + outcome->installedVersion};
}

// An unknown tool and a known one that is not installed give the same message, with the caller's
// key as the target.
ToolsEngine::Outcome ToolsEngine::uninstall(const ToolAction::Uninstall& action,
                                            const std::vector<ManagedTool>& tools) const {
    auto tool = findTool(action.toolId, tools);
    if (!tool || !tool->installed) return {kUninstall, action.toolId, false, "该工具尚未安装"};
    const InstalledAppRecord& app = *tool->installed;
    // The path comes from the record in the tool list, so the copy handed to the installer is the
    // one the scan found.
    auto removed = withToolLock(app.bundleId,
                                [&] { return installer_.uninstall(app.bundleId, app.bundleURL, action.purgeBackups); });
    if (!removed) return {kUninstall, tool->id, false, removed.error().description()};
    return {kUninstall, tool->id, true, "已将 " + tool->displayNameZh() + " 移至废纸篓"};
}

ToolsEngine::Outcome ToolsEngine::devBuildAndInstall(const ToolAction::DevBuildAndInstall& action,
                                                     const std::vector<ManagedTool>& tools,
                                                     const AppPreferences& preferences, const ProgressHandler& progress,
                                                     std::shared_ptr<platform::ProcessGroup> processGroup) const {
    auto tool = findTool(action.toolId, tools);
    if (!tool || !tool->localProject)
        return {kDevBuild, action.toolId, false, "未找到对应的本地源码项目：" + action.toolId};
    const LocalWorkspaceProject& project = *tool->localProject;
    const std::string toolName = tool->displayNameZh();

    ToolTaskProgress start;
    start.toolId = tool->id;
    start.toolName = toolName;
    start.phase = TaskPhase::building;
    start.fraction = 0.15;
    start.message = "正在编译 " + project.folderName + "（arm64 release）…";
    start.logLines = {"$ bash " + project.buildScriptPath};
    progress(start);

    auto log = std::make_shared<LogBox>();
    const std::string toolId = tool->id;
    auto onLine = [log, progress, toolId, toolName](const std::string& line) {
        ToolTaskProgress report;
        report.toolId = toolId;
        report.toolName = toolName;
        report.phase = TaskPhase::building;
        report.fraction = 0.55;
        report.message = line;
        report.logLines = log->push(line);
        progress(report);
    };
    auto outcome = withToolLock(tool->bundleId, [&]() -> Expected<Outcome, InstallerError> {
        auto built = workspaceEngine_->buildProject(project, action.versionOverride, onLine, std::move(processGroup));
        if (!built) return Outcome{kDevBuild, tool->id, false, built.error().description()};
        std::optional<std::string> expected;
        if (project.bundleId && !project.bundleId->empty()) expected = project.bundleId;
        auto installed = installer_.installAppBundle(*built, expected, tool->id, toolName, "本地源码构建安装前备份",
                                                     backupCount(preferences.maxBackupsPerTool),
                                                     preferences.preferUserApplications, true, true, true, progress);
        if (!installed) return Outcome{kDevBuild, tool->id, false, installed.error().description()};
        if (installed->backupIndexFailure) {
            return Outcome{kDevBuild, tool->id, true, unindexedBackupMessage("已更新至 v", *installed)};
        }
        return Outcome{kDevBuild, tool->id, true,
                       "本地构建并安装成功：" + toolName + " v" + installed->installedVersion};
    });
    if (!outcome) return {kDevBuild, tool->id, false, outcome.error().description()};
    return std::move(*outcome);
}

// Lock files belong to single bundle identifiers, so a lock is taken only when one is given;
// otherwise the installer is called directly and the target is recorded as all.
ToolsEngine::Outcome ToolsEngine::clearBackups(const ToolAction::ClearBackups& action) const {
    const std::string target = action.bundleId.value_or("all");
    auto clear = [&] { return installer_.clearBackups(action.bundleId); };
    // Both arms have the same type because withToolLock returns whatever its body returns.
    auto cleared = action.bundleId ? withToolLock(*action.bundleId, clear) : clear();
    if (!cleared) return {kClearBackups, target, false, cleared.error().description()};
    return {kClearBackups, target, true, "已清理历史回滚备份"};
}

// Several processes can run under one identifier, and all that match are returned. An application
// that reports no identifier is passed over.
std::vector<std::shared_ptr<platform::RunningApplication>> ToolsEngine::runningCopies(
    const std::string& bundleId) const {
    const std::string key = text::lowercased(bundleId);
    std::vector<std::shared_ptr<platform::RunningApplication>> copies;
    for (auto& app : platform_.workspace->runningApplications()) {
        // A copy that has exited by now is not asked to quit.
        if (app->isTerminated()) continue;
        auto identifier = app->bundleIdentifier();
        if (identifier && text::lowercased(*identifier) == key) copies.push_back(std::move(app));
    }
    return copies;
}

// Does nothing for a tool that is not installed. The result of opening is dropped, so the caller
// does not learn of a failure.
void ToolsEngine::openTool(const ManagedTool& tool) const {
    if (!tool.installed) return;
    (void)platform_.workspace->openApplication(tool.installed->bundleURL, true);
}

// True means that at least one running copy was asked to quit, not that it has ended: the replies
// are ignored and nothing waits here.
bool ToolsEngine::terminateTool(const ManagedTool& tool, bool force) const {
    if (!tool.installed) return false;
    auto copies = runningCopies(tool.installed->bundleId);
    for (auto& app : copies) {
        if (force) {
            (void)app->forceTerminate();
        } else {
            (void)app->terminate();
        }
    }
    return !copies.empty();
}

// Counts tools, not processes, so a tool with two running copies adds 1.
int ToolsEngine::terminateAllRunning(const std::vector<ManagedTool>& tools) const {
    int count = 0;
    for (const auto& tool : tools) {
        // isRunning dates from when the list was made, so a tool started since then is passed
        // over. terminateTool looks at the running applications again, so one that has quit
        // meanwhile is not counted.
        if (!tool.installed || !tool.installed->isRunning) continue;
        if (terminateTool(tool, false)) ++count;
    }
    return count;
}

// Asks the running copies to quit and leaves the reopening to a task on the main queue, so it
// returns without waiting for them to end.
void ToolsEngine::relaunchTool(const ManagedTool& tool) const {
    if (!tool.installed) return;
    const fs::path bundleURL = tool.installed->bundleURL;
    auto copies = runningCopies(tool.installed->bundleId);
    for (auto& app : copies) (void)app->terminate();

    // Reopening while the old copy still runs would only bring it forward, and
    // then it quits: so wait for it to end, within the quit grace period.
    struct Poll {
        // The poll owns its share of everything it uses, so neither the engine nor the tool has to
        // outlive this call.
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::MainQueue> queue;
        std::vector<std::shared_ptr<platform::RunningApplication>> copies;
        fs::path bundleURL;
        std::chrono::milliseconds waited{0};

        void operator()() {
            // For an empty list all_of is true, so a tool that was not running is opened at the
            // first look.
            bool ended = std::all_of(copies.begin(), copies.end(), [](const auto& app) { return app->isTerminated(); });
            // When the patience runs out the app is opened even though an old copy is still there.
            if (ended || waited >= kRelaunchPatience) {
                (void)workspace->openApplication(bundleURL, true);
                return;
            }
            // Each look queues a copy of itself with 100 ms added to its count, which makes at
            // most 40 further looks after the first. waited sums the requested delays, not the
            // time that really passed.
            Poll next = *this;
            next.waited += kRelaunchPollInterval;
            queue->asyncAfter(kRelaunchPollInterval, std::move(next));
        }
    };
    // The values follow the order of Poll's fields; waited is left out and starts at zero.
    platform_.mainQueue->asyncAfter(kRelaunchFirstLook,
                                    Poll{platform_.workspace, platform_.mainQueue, std::move(copies), bundleURL});
}

void ToolsEngine::revealInFinder(const fs::path& url) const { (void)platform_.workspace->revealItem(url); }

// The error returned is that of the write alone; an existing catalog source is not touched, as the
// export is built from the tools passed in.
Expected<void, StoreError> ToolsEngine::exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                          const fs::path& to) const {
    return store_.writeJSONAtomically(workspaceEngine_->exportCatalog(tools), to);
}

}  // namespace orvane
