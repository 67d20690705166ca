// Scenes of the tray popover and the settings window.

#include <QAbstractButton>
#include <QMenu>
#include <QTabWidget>
#include <QTest>

#include "app/app/tools_hub_store.hpp"
#include "app/popover/menu_bar_popover_view.hpp"
#include "app/screenshots/scene_registry.hpp"
#include "app/settings/settings_view.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::screenshots;
using namespace orvane::testing;

namespace {

// The order matters: the lines after the list reach the pinned tool and the local project by
// index, 2 for Lumo and 5 for Drafty.
std::vector<ManagedTool> sampleTools() {
    std::vector<ManagedTool> tools{
        makeTool("pintra", "Pintra 画板", "1.3.2", "1.4.0", true, {}, false, "Pintra"),
        makeTool("fennic", "截图工具", "2.0.0", "2.0.0", true, {}, false, "Fennic Capture"),
        makeTool("lumo", "Lumo 笔记", "0.9.1", "0.9.1", false, {}, false, "Lumo Notes"),
        makeTool("quill", "Quill 写作", "3.2.0", "3.2.0", false, {}, false, "Quill"),
        makeTool("sonar", "Sonar 录音", std::nullopt, "1.1.0", false, {}, false, "Sonar Recorder"),
        makeTool("drafty", "Drafty 草图", std::nullopt, "", false, {}, true, "Drafty"),
    };
    tools[2].isPinned = true;
    // Drafty is the one tool made with true as its seventh argument, and its localProject is used
    // here without a check.
    tools[5].localProject->gitBranch = "feature/ink";
    tools[5].localProject->gitDirtyCount = 3;
    return tools;
}

// Sets the preferences, gives the engine its data and then loads. The running map is built before
// the tools are moved into the engine, because a moved-from vector could no longer supply it.
void load(StoreFixture& fixture, std::vector<ManagedTool> tools, bool developerMode = true) {
    AppPreferences preferences = fixture.store->preferences();
    preferences.developerModeEnabled = developerMode;
    preferences.idleAutoQuitEnabled = true;
    fixture.store->setPreferences(preferences);
    fixture.engine->setRunning(runningMapOf(tools));
    fixture.engine->setTools(std::move(tools));
    fixture.loadTools();
}

MenuBarPopoverView* popover(StoreFixture& fixture) {
    // The view reads the time from the fixture's clock and not from the system, so the times it
    // shows do not depend on when the scene runs. The caller owns the view.
    auto* view = new MenuBarPopoverView(*fixture.store, [clock = fixture.clock] { return clock->now(); });
    view->move(60, 40);
    return view;
}

}  // namespace

ORVANE_SCREENSHOT_SCENE("popover-all") {
    load(context.fixture, sampleTools());
    auto* view = popover(context.fixture);
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

ORVANE_SCREENSHOT_SCENE("popover-tasks") {
    StoreFixture& fixture = context.fixture;
    load(fixture, sampleTools());
    ToolsHubStore::ActiveTasks tasks;
    // The fraction agrees with the message: 6.2 MB of 10 MB is 0.62. Sonar's task below has no
    // fraction, so the two rows show progress with and without a known share.
    tasks["lumo"] = ToolTaskProgress{"lumo", "Lumo 笔记", TaskPhase::downloading, 0.62, "已下载 6.2 MB / 10 MB", {}};
    tasks["sonar"] =
        ToolTaskProgress{"sonar", "Sonar 录音", TaskPhase::verifying, std::nullopt, "正在校验 SHA-256", {}};
    // Tasks and banner are in the store before the popover is built, so its first layout already
    // includes them.
    fixture.store->setActiveTasks(tasks);
    fixture.store->showBanner(QStringLiteral("已更新 Pintra 画板 至 v1.4.0，旧版本已留存为回滚备份"), false);
    auto* view = popover(fixture);
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

ORVANE_SCREENSHOT_SCENE("popover-many-tasks") {
    // An update of every tool: one task each until the clean-up.
    StoreFixture& fixture = context.fixture;
    std::vector<ManagedTool> tools = sampleTools();
    const char* extra[][2] = {{"mosaic", "Mosaic 拼图"}, {"tally", "Tally 记账"}, {"orbit", "Orbit 日程"},
                              {"prism", "Prism 调色"},   {"relay", "Relay 传输"}, {"vessel", "Vessel 容器"}};
    for (const auto& [id, name] : extra) tools.push_back(makeTool(id, name, "1.0.0", "1.1.0"));
    load(fixture, tools);
    ToolsHubStore::ActiveTasks tasks;
    int step = 0;
    for (const ManagedTool& tool : tools) {
        const double fraction = 0.08 * ++step;
        tasks[tool.id] = ToolTaskProgress{tool.id,
                                          tool.displayNameZh(),
                                          TaskPhase::downloading,
                                          fraction,
                                          "已下载 " + std::to_string(step) + " MB / 12 MB",
                                          {}};
    }
    fixture.store->setActiveTasks(tasks);
    fixture.store->showBanner(QStringLiteral("正在更新 12 款工具，完成后会逐一提示"), false);
    auto* view = popover(fixture);
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

ORVANE_SCREENSHOT_SCENE("popover-preferences") {
    StoreFixture::Options options;
    options.preferencesFile = "{ broken";
    StoreFixture fixture(options);
    load(fixture, sampleTools());
    auto* view = popover(fixture);
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

ORVANE_SCREENSHOT_SCENE("popover-empty") {
    auto* view = popover(context.fixture);
    // No tools: the show starts a remote refresh, which the fake engine answers empty.
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

ORVANE_SCREENSHOT_SCENE("popover-menu") {
    StoreFixture& fixture = context.fixture;
    std::vector<ManagedTool> tools = sampleTools();
    // load() takes the tools by value, so this passes a copy.
    load(fixture, tools);
    // Read back after load(), so that the changes made there are kept and just Fennic's own limit
    // of 60 minutes is added.
    AppPreferences preferences = fixture.store->preferences();
    preferences.toolIdleAutoQuitMinutes["fennic"] = 60;
    fixture.store->setPreferences(preferences);
    auto* view = popover(fixture);
    // The picture is dropped; the popover has to be on screen before a row can open its menu.
    grabShown(view, false, 300);
    // Rows are looked up by a key of section and tool id. Fennic is in the running section because
    // sampleTools marks it as running; without that the row is null and the image empty.
    PopoverToolRow* row = view->sectionList()->row(QStringLiteral("running-fennic"));
    if (row == nullptr) return {};
    QMenu* menu = row->popUpMenu();
    if (!QTest::qWaitForWindowExposed(menu, 3000)) return {};
    QAction* idle = nullptr;
    // The entry is found by its visible text, so rewording it in the menu makes this scene return
    // an empty image.
    for (QAction* action : menu->actions())
        if (action->text() == QStringLiteral("闲置自动退出")) idle = action;
    if (idle == nullptr) return {};
    // Highlights the parent entry, as it looks while its submenu is open.
    menu->setActiveAction(idle);
    QMenu* submenu = idle->menu();
    // Opened by hand at the entry's top right corner, where a submenu normally unfolds, instead of
    // relying on hover and its delay.
    submenu->popup(menu->mapToGlobal(menu->actionGeometry(idle).topRight()));
    if (!QTest::qWaitForWindowExposed(submenu, 3000)) return {};
    // Popover, menu and submenu are three separate windows, so the picture is cut from the whole
    // screen around them.
    QImage image = cropTo(grabScreen(400), {view, menu, submenu});
    // Closed from the inside out: submenu, menu, then the popover that opened them.
    submenu->hide();
    menu->hide();
    delete view;
    return image;
}

namespace {

// Prepares the store so that the three tabs have something to show, then takes a picture of the
// tab at the given index. Two sources are appended behind the default ones, the first enabled and
// the second not, to show both states of the switch.
QImage settingsTab(StoreFixture& fixture, int tab) {
    AppPreferences preferences = fixture.store->preferences();
    preferences.idleAutoQuitEnabled = true;
    preferences.developerModeEnabled = true;
    preferences.workspacePaths = {"/home/dev/src/orvane-tools", "/home/dev/src/experiments"};
    preferences.sources.push_back({"9B2D3E7A-0C4F-4B8E-9A51-6D2F1E0C7B34", "团队内部工具源",
                                   "https://tools.example.com/catalog.json", true, false});
    preferences.sources.push_back({"1F6A0C2B-8E3D-4C71-B5A9-0D4E6F2A8C13", "本地测试目录",
                                   "file:///home/dev/catalogs/catalog.json", false, false});
    fixture.store->setPreferences(preferences);
    fixture.store->setBackupTotalBytes(184'300'000);
    auto* view = new SettingsView(*fixture.store, [clock = fixture.clock] { return clock->now(); });
    // Selected before the window is shown, so the grab sees the wanted page at once.
    view->tabs()->setCurrentIndex(tab);
    view->move(60, 40);
    QImage image = grabShown(view, false, 400);
    delete view;
    return image;
}

}  // namespace

// The numbers are tab positions in SettingsView; reordering its tabs would put the wrong page
// under these scene names.
ORVANE_SCREENSHOT_SCENE("settings-general") { return settingsTab(context.fixture, 0); }
ORVANE_SCREENSHOT_SCENE("settings-sources") { return settingsTab(context.fixture, 1); }
ORVANE_SCREENSHOT_SCENE("settings-developer") { return settingsTab(context.fixture, 2); }
