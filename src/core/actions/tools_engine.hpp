#pragma once
// The one facade through which both programs load and save the preferences,
// refresh the tool list and run every action and quick operation.
//
// The engine is an immutable record of its services; it keeps no tool list,
// no preferences and no cache between calls, and copies are interchangeable.
//
// Threads: refresh() and execute() block the calling thread (downloads, tool
// runs, builds, waiting for a quitting app) and may be called from any thread,
// also at the same time; the caller picks the thread. Progress callbacks are
// called on the reporting thread: the calling thread, or a build's output
// reader for build lines. The quick operations return at once; relaunchTool()
// leaves its reopen on the main queue, which must be turned by its owner.
//
// Locks: actions on one bundle identifier are serialised (an in-process mutex
// plus a lock file in "Cache", so the two programs side by side do not
// replace one app at once); the audit log and the backup index are changed
// only under the store's document locks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/tool_action.hpp"
#include "core/base/expected.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "core/discovery/app_scanner.hpp"
#include "core/installer/atomic_installer.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/preferences.hpp"
#include "core/models/task_progress.hpp"
#include "core/platform/clock.hpp"
#include "core/platform/main_queue.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/platform/process/workspace.hpp"
#include "core/storage/atomic_file_store.hpp"

namespace orvane {

class LocalWorkspaceEngine;

using ProgressHandler = std::function<void(const ToolTaskProgress&)>;

// The platform pieces the engine itself works through. Absent members are the
// real ones: the /proc workspace, the process's loop queue
// (platform::sharedLoopMainQueue()) and the system clock.
struct ToolsEnginePlatform {
    std::shared_ptr<platform::Workspace> workspace;
    std::shared_ptr<platform::MainQueue> mainQueue;
    std::shared_ptr<const platform::Clock> clock;
};

class ToolsEngine {
public:
    static constexpr std::size_t kMaxAuditEntries = 200;
    // The warning of a refresh that ran out of memory; its tool list is empty.
    static constexpr const char* kRefreshOutOfMemoryWarning = "内存不足，无法读取工具列表";

    // Without an installer the engine makes one over the same store for
    // "/Applications" and the home folder's "Applications" (using the given
    // workspace). Never fails; touches no file.
    ToolsEngine(AtomicFileStore store, CatalogLoader catalogLoader, AppScanner scanner,
                std::optional<AtomicInstaller> installer, LocalWorkspaceEngine workspaceEngine,
                ToolsEnginePlatform platform = {});

    const AtomicFileStore& store() const { return store_; }
    const CatalogLoader& catalogLoader() const { return catalogLoader_; }
    const AppScanner& scanner() const { return scanner_; }
    const AtomicInstaller& installer() const { return installer_; }
    const LocalWorkspaceEngine& workspaceEngine() const { return *workspaceEngine_; }

    // The stored preferences, or the defaults. With no workspace folder
    // configured and something at ~/mac-app, that path becomes the one folder
    // (in memory only). Never fails, never writes.
    AppPreferences loadPreferences() const;
    // Writes "preferences.json" atomically.
    Expected<void, StoreError> savePreferences(const AppPreferences& preferences) const;

    // Everything a front end shows, read afresh: with remote catalogs the
    // built-in one plus every enabled source, else the built-in catalog alone
    // (no network); installed apps; local projects in developer mode; the
    // backup index and the audit log. Never fails: a source that cannot be
    // read is a warning, and running out of memory elsewhere gives no tools
    // and kRefreshOutOfMemoryWarning after the sources' warnings.
    RefreshSnapshot refresh(const AppPreferences& preferences, bool includeRemoteCatalogs, bool checkCodeSigning) const;

    // The merged, ordered tool list. Pure.
    static std::vector<ManagedTool> mergeAll(const std::vector<ToolManifest>& manifests,
                                             const std::vector<InstalledAppRecord>& installedApps,
                                             const std::vector<LocalWorkspaceProject>& localProjects,
                                             const std::vector<RollbackSnapshot>& backups,
                                             const AppPreferences& preferences);

    // Runs one action on the caller's `tools` (as its last refresh gave them)
    // and returns its receipt, after appending the matching audit entry (update
    // all: one per tool it tries, then its own). Never throws. A developer
    // build's script leads `buildProcessGroup` when one is given, so the
    // caller can end it (and what it started) from another thread; ending it
    // also cancels the action's downloads and the tools an update all has not
    // begun (their receipts fail), while a replacement under way finishes.
    ActionReceipt execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                          const AppPreferences& preferences, const ProgressHandler& progress,
                          std::shared_ptr<platform::ProcessGroup> buildProcessGroup = nullptr) const;

    // The first tool whose id, bundle id, English or Chinese display name or
    // project folder name equals the key, ignoring case (not trimmed).
    static std::optional<ManagedTool> findTool(const std::string& key, const std::vector<ManagedTool>& tools);

    // Opens the installed app, bringing a running copy forward. Nothing when
    // not installed; failures are not reported.
    void openTool(const ManagedTool& tool) const;
    // Asks every running copy of the installed app to quit (or force-quits
    // them). True when at least one copy was asked; nothing waits.
    bool terminateTool(const ManagedTool& tool, bool force) const;
    // Politely quits the tools the scan saw running; the number of tools for
    // which a running copy was asked to quit.
    int terminateAllRunning(const std::vector<ManagedTool>& tools) const;
    // Asks the app to quit and reopens it (activated) on the main queue once
    // it has ended: first look 0.6 s after the request, then every 0.1 s, and
    // at the latest 4 s after that first look.
    void relaunchTool(const ManagedTool& tool) const;
    // Shows the item selected in the file manager. Failures are not reported.
    void revealInFinder(const std::filesystem::path& url) const;
    // Writes the tools as a catalog document, atomically.
    Expected<void, StoreError> exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                 const std::filesystem::path& to) const;

private:
    struct Outcome {
        std::string actionName;
        std::string targetId;
        bool succeeded;
        std::string message;
    };

    static constexpr const char* kOutOfMemoryMessage = "内存不足，操作未完成";

    RefreshSnapshot refreshUnguarded(const AppPreferences& preferences, bool includeRemoteCatalogs,
                                     bool checkCodeSigning, std::vector<std::string>& warnings) const;
    ActionReceipt executeUnguarded(const ToolAction& action, const std::vector<ManagedTool>& tools,
                                   const AppPreferences& preferences, const ProgressHandler& progress,
                                   std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const;
    ActionReceipt finish(const Outcome& outcome) const;
    static Outcome unexpectedFailure(const ToolAction& action, std::string message);
    Outcome install(const std::string& toolId, const std::optional<ReleaseChannel>& channel,
                    const std::vector<ManagedTool>& tools, const AppPreferences& preferences,
                    const ProgressHandler& progress, const std::shared_ptr<platform::ProcessGroup>& cancellation) const;
    Outcome installTool(const ManagedTool& tool, const std::optional<ReleaseChannel>& channel,
                        const AppPreferences& preferences, const ProgressHandler& progress,
                        const std::shared_ptr<platform::ProcessGroup>& cancellation) const;
    ActionReceipt updateAll(const std::vector<ManagedTool>& tools, const AppPreferences& preferences,
                            const ProgressHandler& progress,
                            const std::shared_ptr<platform::ProcessGroup>& cancellation) const;
    Outcome rollback(const ToolAction::Rollback& action, const std::vector<ManagedTool>& tools,
                     const AppPreferences& preferences, const ProgressHandler& progress) const;
    Outcome uninstall(const ToolAction::Uninstall& action, const std::vector<ManagedTool>& tools) const;
    Outcome devBuildAndInstall(const ToolAction::DevBuildAndInstall& action, const std::vector<ManagedTool>& tools,
                               const AppPreferences& preferences, const ProgressHandler& progress,
                               std::shared_ptr<platform::ProcessGroup> processGroup) const;
    Outcome clearBackups(const ToolAction::ClearBackups& action) const;

    // Runs `body` holding the lock of that bundle identifier (any letter case).
    // `body` gives an Expected with an InstallerError; a lock that is refused
    // (a link at "Cache") is that error, and `body` does not run.
    template <class Body>
    auto withToolLock(const std::string& bundleId, Body&& body) const;
    std::vector<std::shared_ptr<platform::RunningApplication>> runningCopies(const std::string& bundleId) const;

    ToolsEnginePlatform platform_;  // first: the default installer shares its workspace
    AtomicFileStore store_;
    CatalogLoader catalogLoader_;
    AppScanner scanner_;
    AtomicInstaller installer_;
    std::shared_ptr<const LocalWorkspaceEngine> workspaceEngine_;
};

}  // namespace orvane
