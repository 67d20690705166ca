#include "app/support/store_fixture.hpp"

#include "core/text/unicode_text.hpp"
#include "support/tool_fixtures.hpp"

namespace orvane::testing {

ManagedTool makeTool(const ToolShape& shape) {
    ManagedTool tool;
    tool.id = shape.id;
    tool.bundleId = shape.bundleId.empty() ? "com.example." + shape.id : shape.bundleId;
    // Only a local project without a release goes without a manifest; any other tool gets one even
    // when its version is empty.
    if (!shape.availableVersion.empty() || !shape.localProject) {
        tool.manifest = makeManifest(shape.id, tool.bundleId, shape.nameZh, shape.availableVersion,
                                     shape.nameEn.empty() ? shape.id : shape.nameEn);
    }
    if (shape.installedVersion) {
        tool.installed = makeInstalled(tool.bundleId, *shape.installedVersion);
        tool.installed->displayNameZh = shape.nameZh;
        tool.installed->isRunning = shape.running;
    }
    if (shape.localProject) {
        tool.localProject = makeProject(shape.id, tool.bundleId);
        tool.localProject->displayNameZh = shape.nameZh;
    }
    return tool;
}

RunningMap runningMapOf(const std::vector<ManagedTool>& tools) {
    RunningMap map;
    std::int32_t pid = 1000;
    for (const ManagedTool& tool : tools) {
        // The number grows for tools that do not run too: if only the third of three runs, its pid
        // is 1003.
        ++pid;
        if (tool.installed && tool.installed->isRunning) map[text::lowercased(tool.installed->bundleId)] = pid;
    }
    return map;
}

StoreFixture::StoreFixture() : StoreFixture(Options{}) {}

StoreFixture::StoreFixture(Options options)
    : homeEnv("HOME", home.path().string()),
      dataEnv("XDG_DATA_HOME", (home.path() / ".local/share").string()),
      clock(std::make_shared<platform::ManualClock>(
          std::chrono::system_clock::time_point(std::chrono::seconds(1'766'000'000)))),
      scheduler(std::make_shared<FakeScheduler>(clock)),
      engine(std::make_shared<FakeHubEngine>()),
      panels(std::make_shared<FakePanels>()) {
    engine->setStoredPreferences(options.preferences, options.preferencesFileExists);
    if (options.preferencesFile) {
        writeFile(preferencesPath(), *options.preferencesFile);
        engine->keepPreferencesIn(preferencesPath().parent_path());
    }
    engine->setTools(options.tools);
    engine->setRunning(runningMapOf(options.tools));
    app::HubStoreServices services;
    services.engine = engine;
    services.scheduler = scheduler;
    services.clock = clock;
    center = new FakeNotificationCenter;
    services.notificationCenter = center;
    services.runsFromAppBundle = options.runsFromAppBundle;
    if (options.withMonitor) {
        monitor = new FakeMonitor;
        services.monitor = monitor;
    }
    services.panels = panels;
    services.startDetached = [](const QString&, const QStringList&, const QString&) { return true; };
    services.fileIcon = [](const QString&) { return QImage(); };
    services.openSettingsPane = std::move(options.openSettingsPane);
    store = std::make_unique<app::ToolsHubStore>(std::move(services));
}

std::filesystem::path StoreFixture::preferencesPath() const {
    return home.path() / ".local/share/OrvaneTools/preferences.json";
}

StoreFixture::~StoreFixture() {
    // Done first, as a worker still held in the engine would otherwise sit on its latch for up to
    // 20 s.
    engine->releaseAll();
    store.reset();
}

bool StoreFixture::loadTools() {
    bool done = false;
    store->refresh(false, [&done] { done = true; });
    return waitFor([&] { return done; });
}

void StoreFixture::advance(std::chrono::milliseconds by) {
    scheduler->advance(by);
    // Delivers the panel and notification answers that the callbacks above put in the queue.
    QCoreApplication::processEvents();
}

}  // namespace orvane::testing
