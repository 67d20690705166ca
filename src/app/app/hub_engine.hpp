#pragma once
// The engine calls the store makes, behind one small interface so tests can
// hold a refresh open or script an action's reports. The real one forwards to
// ToolsEngine.
//
// Threads: refresh() and execute() block and are called on the store's worker
// pool; everything else is quick and called on the GUI thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/actions/tool_action.hpp"
#include "core/actions/tools_engine.hpp"
#include "core/base/expected.hpp"
#include "core/discovery/app_scanner.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/preferences.hpp"

namespace orvane::app {

class HubEngine {
public:
    virtual ~HubEngine() = default;

    virtual AppPreferences loadPreferences() const = 0;
    // The error is the description shown after "保存配置失败：".
    virtual Expected<void, std::string> savePreferences(const AppPreferences& preferences) const = 0;
    // Whether "preferences.json" exists in the data directory (readable or not).
    virtual bool preferencesFileExists() const = 0;
    // Why "preferences.json" cannot be used (it exists but cannot be read or
    // decoded, so loadPreferences() gave the defaults), or none.
    virtual std::optional<std::string> preferencesProblem() const { return std::nullopt; }
    // The file the store watches for changes made outside the app; empty: none.
    virtual std::filesystem::path preferencesURL() const { return {}; }

    virtual RefreshSnapshot refresh(const AppPreferences& preferences, bool includeRemoteCatalogs,
                                    bool checkCodeSigning) const = 0;
    virtual ActionReceipt execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                                  const AppPreferences& preferences, const ProgressHandler& progress,
                                  std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const = 0;

    virtual void openTool(const ManagedTool& tool) const = 0;
    virtual bool terminateTool(const ManagedTool& tool, bool force) const = 0;
    virtual int terminateAllRunning(const std::vector<ManagedTool>& tools) const = 0;
    virtual void relaunchTool(const ManagedTool& tool) const = 0;
    virtual void revealInFinder(const std::filesystem::path& url) const = 0;
    virtual Expected<void, std::string> exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                          const std::filesystem::path& to) const = 0;

    // Lower-cased bundle identifier to process id, from the scanner.
    virtual RunningMap currentRunningApplications() const = 0;
    virtual AuditLog loadAuditLog() const = 0;
    // Capped at ToolsEngine::kMaxAuditEntries; write errors are swallowed. Any thread.
    virtual void appendAudit(const AuditEntry& entry) const = 0;
};

class ToolsHubEngine final : public HubEngine {
public:
    explicit ToolsHubEngine(ToolsEngine engine) : engine_(std::move(engine)) {}

    const ToolsEngine& engine() const { return engine_; }

    AppPreferences loadPreferences() const override { return engine_.loadPreferences(); }
    Expected<void, std::string> savePreferences(const AppPreferences& preferences) const override;
    bool preferencesFileExists() const override;
    std::optional<std::string> preferencesProblem() const override;
    std::filesystem::path preferencesURL() const override { return engine_.store().preferencesURL(); }
    RefreshSnapshot refresh(const AppPreferences& preferences, bool includeRemoteCatalogs,
                            bool checkCodeSigning) const override {
        return engine_.refresh(preferences, includeRemoteCatalogs, checkCodeSigning);
    }
    ActionReceipt execute(const ToolAction& action, const std::vector<ManagedTool>& tools,
                          const AppPreferences& preferences, const ProgressHandler& progress,
                          std::shared_ptr<platform::ProcessGroup> buildProcessGroup) const override {
        return engine_.execute(action, tools, preferences, progress, std::move(buildProcessGroup));
    }
    void openTool(const ManagedTool& tool) const override { engine_.openTool(tool); }
    bool terminateTool(const ManagedTool& tool, bool force) const override {
        return engine_.terminateTool(tool, force);
    }
    int terminateAllRunning(const std::vector<ManagedTool>& tools) const override {
        return engine_.terminateAllRunning(tools);
    }
    void relaunchTool(const ManagedTool& tool) const override { engine_.relaunchTool(tool); }
    void revealInFinder(const std::filesystem::path& url) const override { engine_.revealInFinder(url); }
    Expected<void, std::string> exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                  const std::filesystem::path& to) const override;
    RunningMap currentRunningApplications() const override { return engine_.scanner().currentRunningApplications(); }
    AuditLog loadAuditLog() const override { return engine_.store().loadAuditLog(); }
    void appendAudit(const AuditEntry& entry) const override {
        engine_.store().appendAudit(entry, ToolsEngine::kMaxAuditEntries);
    }

private:
    ToolsEngine engine_;
};

}  // namespace orvane::app
