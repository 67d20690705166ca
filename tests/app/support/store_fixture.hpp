#pragma once
// A store over the fakes, on a temporary HOME, for one test function.

#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app/tools_hub_store.hpp"
#include "app/support/fakes.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

struct ToolShape {
    std::string id;
    std::string nameZh;
    std::optional<std::string> installedVersion;  // installed when set
    std::string availableVersion = "1.0.0";       // empty: no release
    bool running = false;
    std::string bundleId;  // default "com.example.<id>"
    bool localProject = false;
    std::string nameEn;
};

ManagedTool makeTool(const ToolShape& shape);
// The same, positional: installed when `installedVersion` is set; no release
// when `availableVersion` is empty.
inline ManagedTool makeTool(std::string id, std::string nameZh,
                            std::optional<std::string> installedVersion = std::nullopt,
                            std::string availableVersion = "1.0.0", bool running = false, std::string bundleId = {},
                            bool localProject = false, std::string nameEn = {}) {
    ToolShape shape;
    shape.id = std::move(id);
    shape.nameZh = std::move(nameZh);
    shape.installedVersion = std::move(installedVersion);
    shape.availableVersion = std::move(availableVersion);
    shape.running = running;
    shape.bundleId = std::move(bundleId);
    shape.localProject = localProject;
    shape.nameEn = std::move(nameEn);
    return makeTool(shape);
}
// Running map entries for the tools marked running (pid 1000 + index).
RunningMap runningMapOf(const std::vector<ManagedTool>& tools);

class StoreFixture {
public:
    struct Options {
        AppPreferences preferences = AppPreferences::defaults();
        bool preferencesFileExists = true;
        bool runsFromAppBundle = true;
        bool withMonitor = true;
        std::function<bool(const QUrl&)> openSettingsPane = nullptr;  // none: the system has no panes
        std::vector<ManagedTool> tools;
        // Set: this text is "preferences.json" of the data directory before the
        // store starts, and the preferences live in that file (`preferences`
        // and `preferencesFileExists` are not used).
        std::optional<std::string> preferencesFile{};
    };

    StoreFixture();
    explicit StoreFixture(Options options);
    ~StoreFixture();

    // Refreshes (local) and waits for it; false on a time-out.
    bool loadTools();
    // Moves the fake time on and lets queued calls run.
    void advance(std::chrono::milliseconds by);
    // Lets queued calls (worker results) run until `condition` or 5 s.
    template <class Condition>
    bool waitFor(Condition condition) {
        return QTest::qWaitFor(condition, 5000);
    }

    // "preferences.json" of the data directory.
    std::filesystem::path preferencesPath() const;

    TempDir home;
    ScopedEnv homeEnv;
    ScopedEnv dataEnv;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<FakeScheduler> scheduler;
    std::shared_ptr<FakeHubEngine> engine;
    FakeMonitor* monitor = nullptr;
    FakeNotificationCenter* center = nullptr;
    std::shared_ptr<FakePanels> panels;
    std::unique_ptr<app::ToolsHubStore> store;
};

}  // namespace orvane::testing
