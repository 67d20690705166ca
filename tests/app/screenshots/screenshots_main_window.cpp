// Scenes of the main window, the tool detail page and the command palette,
// over a fixture store with a handful of tools.

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include "app/command_palette/command_palette_view.hpp"
#include "app/components/tool_builders.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/screenshots/scene_registry.hpp"
#include "core/actions/tools_engine.hpp"
#include "core/catalog/builtin_catalog.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using namespace orvane::screenshots;
using namespace orvane::testing;

namespace {

// Builds one backup whose date counts back from a fixed instant, so the picture shows the same
// date on each run. With hoursAgo 30 the time is 1'766'000'000 - 108'000 = 1'765'892'000 s.
RollbackSnapshot backup(const std::string& id, const std::string& bundleId, const std::string& version,
                        const std::string& label, std::int64_t hoursAgo, std::int64_t bytes) {
    RollbackSnapshot s;
    s.id = id;
    s.bundleId = bundleId;
    s.version = version;
    s.sourceLabel = label;
    s.createdAt = Timestamp(std::chrono::seconds(1'766'000'000 - hoursAgo * 3600));
    s.sizeBytes = bytes;
    return s;
}

// Pintra: installed, running, an update, a local project, notes, two backups.
ManagedTool pintra() {
    ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra", ToolCategory::creative);
    t.manifest->tagline.zhHans = "无限画布的手绘白板，支持压感笔与图层";
    t.manifest->license = "MIT";
    t.manifest->requiredPermissions = {"screenRecording", "accessibility"};
    // The stable channel's 2.2.0 is above the 2.1.0 installed below, which is what gives this tool
    // its update.
    ReleaseChannelInfo stable = release("2.2.0");
    stable.sizeBytes = 18'400'000;
    stable.releaseNotesMarkdown = "- 新增图层锁定\n- 修复导出 PDF 时的字体问题\n- **性能**：大画布滚动更流畅";
    t.manifest->channels["stable"] = stable;
    t.manifest->channels["beta"] = release("2.3.0-beta.1");
    t.installed = installedApp(t.bundleId, "2.1.0", true, 48213);
    t.installed->build = "214";
    t.installed->signState = CodeSignState::developerID;
    t.installed->signingAuthority = "Developer ID Application: Orvane Studio (7QK2M9XZ4D)";
    t.installed->sizeBytes = 41'800'000;
    t.localProject = project("Pintra", "main", 3);
    t.localProject->gitLastCommit = "a1b2c3d 修复压感笔在高 DPI 下的偏移";
    // The two sizes add up to 79'900'000 bytes, the total that the main-storage scene sets by
    // hand; change them together.
    t.backups = {backup("s1", t.bundleId, "2.0.3", "更新前自动备份", 30, 40'100'000),
                 backup("s2", t.bundleId, "2.0.1", "本地构建前备份", 200, 39'800'000)};
    return t;
}

// Five tools in different states: Pintra with everything, Fennic and Scribe installed at their
// stable version, Lumen in the catalog but not installed, and netprobe known just from a local
// project with uncommitted changes.
std::vector<ManagedTool> sampleTools() {
    ManagedTool fennic = catalogTool("fennic", "Fennic截图", "Fennic", ToolCategory::capture);
    fennic.manifest->tagline.zhHans = "区域截图、贴图与标注";
    fennic.manifest->channels["stable"] = release("1.6.0");
    fennic.installed = installedApp(fennic.bundleId, "1.6.0");
    fennic.installed->signState = CodeSignState::adHoc;
    ManagedTool lumen = catalogTool("lumen", "Lumen笔记", "Lumen", ToolCategory::productivity);
    lumen.manifest->channels["stable"] = release("0.9.2");
    ManagedTool scribe = catalogTool("scribe", "Scribe", "scribe", ToolCategory::ai);
    scribe.manifest->channels["stable"] = release("3.0.0");
    scribe.installed = installedApp(scribe.bundleId, "3.0.0", true, 50122);
    ManagedTool probe = localOnlyTool("netprobe");
    probe.localProject->gitBranch = "feature/ipv6";
    probe.localProject->gitDirtyCount = 7;
    return {pintra(), fennic, lumen, scribe, probe};
}

// Dates as a Chinese locale writes them, whatever the virtual display's locale.
struct ChineseLocale {
    // Initialised before the constructor's body runs, so it holds the default locale from before
    // the switch, and the destructor can put that one back.
    QLocale before;
    ChineseLocale() { QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China)); }
    ~ChineseLocale() { QLocale::setDefault(before); }
};

// Fills the store for a scene: preferences first, then the engine's running map and tools, and
// loadTools last, once the engine has what it is to answer. Preferences are copied, changed and
// set back, so the fields not named here keep their values.
void load(StoreFixture& f, std::vector<ManagedTool> tools, bool developerMode = true) {
    AppPreferences prefs = f.store->preferences();
    prefs.developerModeEnabled = developerMode;
    prefs.idleAutoQuitEnabled = true;
    f.store->setPreferences(prefs);
    // Has to come before the next line, which moves the tools away; after that the map would be
    // built from a moved-from vector.
    f.engine->setRunning(runningMapOf(tools));
    f.engine->setTools(std::move(tools));
    f.loadTools();
}

// The caller owns the window. Most scenes hand it straight to shot(), which deletes it; the
// palette scene deletes it itself.
MainWindow* window(StoreFixture& f, QSize size = {1180, 760}) {
    auto* w = new MainWindow(*f.store, f.panels.get());
    w->resize(size);
    w->move(30, 20);
    return w;
}

// Takes ownership: the widget is deleted once its picture is taken, so the pointer must not be
// used afterwards.
QImage shot(QWidget* w, int settle = 400) {
    QImage image = grabShown(w, false, settle);
    delete w;
    return image;
}

}  // namespace

ORVANE_SCREENSHOT_SCENE("main-all") {
    // A named object, so that the locale lasts until the scene returns; an unnamed temporary would
    // restore the old one before the window is built.
    const ChineseLocale chinese;
    load(context.fixture, sampleTools());
    return shot(window(context.fixture));
}

// What a new user sees first: the built-in catalog, nothing installed.
ORVANE_SCREENSHOT_SCENE("main-first-start") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    AppPreferences prefs = f.store->preferences();
    prefs.developerModeEnabled = false;
    load(f, ToolsEngine::mergeAll(BuiltinCatalog::makeOfficialSeed().tools, {}, {}, {}, prefs), false);
    return shot(window(f, {1020, 660}));
}

ORVANE_SCREENSHOT_SCENE("main-storage") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    load(f, sampleTools());
    // The sum of Pintra's two backups, 40.1 and 39.8 million bytes.
    f.store->setBackupTotalBytes(79'900'000);
    f.store->setWarnings(
        {"社区源：无法连接到 tools.example.org（超时）", "本地清单：第 12 行缺少必需的键 \"bundleId\""});
    AuditLog log;
    // Summaries and actions are parallel arrays read by the same index, and the loop's bound of 5
    // is their length. A new entry needs a line in both and a higher bound.
    const char* summaries[] = {"已更新 Pintra画板 至 v2.1.0", "闲置 30 分钟自动退出 Lumen笔记",
                               "安装失败：SHA-256 校验不一致", "已回滚 Fennic截图 至 v1.5.2", "已清理 4 个回滚备份"};
    const char* actions[] = {"install", "idleAutoQuit", "install", "rollback", "clearBackups"};
    for (int i = 0; i < 5; ++i) {
        AuditEntry e;
        e.id = "a" + std::to_string(i);
        e.action = actions[i];
        e.summary = summaries[i];
        // Index 2 is the summary that reports a failed installation, so it is the one entry marked
        // as not succeeded.
        e.succeeded = i != 2;
        // Entries are 90 minutes apart, newest first: the last one, at index 4, is 21'600 s or 6
        // hours older than the first.
        e.timestamp = Timestamp(std::chrono::seconds(1'766'000'000 - i * 5400));
        log.push_back(e);
    }
    f.store->setAuditLog(log);
    // The page is chosen in the store before the window exists, so the window is built with it
    // already selected.
    f.store->setSelectedDestination(SidebarDestination::storage());
    return shot(window(f));
}

ORVANE_SCREENSHOT_SCENE("main-empty") {
    const ChineseLocale chinese;
    // No tools are given to the engine here, so the load leaves the window with nothing to list.
    context.fixture.loadTools();
    return shot(window(context.fixture, {1000, 640}));
}

ORVANE_SCREENSHOT_SCENE("detail-full") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    load(f, sampleTools());
    f.store->setSelectedToolId(std::string("pintra"));
    // Taller than in the other scenes, to give the long detail page more room.
    return shot(window(f, {1180, 1180}));
}

ORVANE_SCREENSHOT_SCENE("detail-task") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    load(f, sampleTools());
    f.store->setSelectedToolId(std::string("pintra"));
    ToolTaskProgress task;
    task.toolId = "pintra";
    task.toolName = "Pintra画板";
    task.phase = TaskPhase::building;
    task.fraction = 0.62;
    task.message = "正在编译 Pintra（release）…";
    // Forty lines, from [1/58] to [40/58], give the log view a long text to show.
    for (int i = 1; i <= 40; ++i)
        task.logLines.push_back("[" + std::to_string(i) + "/58] Compiling Pintra Canvas" + std::to_string(i) +
                                ".swift");
    // The map's key is the tool's id, the same one that is selected above, so the task belongs to
    // the page on show.
    f.store->setActiveTasks({{"pintra", task}});
    return shot(window(f, {1180, 800}));
}

ORVANE_SCREENSHOT_SCENE("palette") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    load(f, sampleTools());
    MainWindow* w = window(f);
    // The window is shown first and this picture dropped; the palette is then opened over it
    // through the store's flag, not by a direct call.
    grabShown(w, false, 300);
    f.store->setIsCommandPalettePresented(true);
    // Gives the event loop time to open the palette before it is asked for.
    QTest::qWait(300);
    // This is MainWindow's own palette(), which returns the command palette view and hides the
    // colour palette getter of QWidget. It may be null, and then the scene gives an empty image.
    CommandPaletteView* palette = w->palette();
    if (!palette) return {};
    palette->findChild<QLineEdit*>(QStringLiteral("paletteSearchField"))->setText(QStringLiteral("pintra"));
    QImage image = cropTo(grabScreen(400), {w, palette});
    // Closed before the window it was opened from is deleted.
    palette->close();
    delete w;
    return image;
}

// A preferences file that cannot be used: its notice stays until a save.
ORVANE_SCREENSHOT_SCENE("banner-preferences") {
    const ChineseLocale chinese;
    StoreFixture::Options options;
    options.preferencesFile = R"({"checkIntervalHours": "4"})";
    StoreFixture f(options);
    load(f, sampleTools());
    return shot(window(f, {1000, 640}));
}

ORVANE_SCREENSHOT_SCENE("banner-error") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    load(f, sampleTools());
    f.store->showBanner(QStringLiteral("安装失败：下载的文件 SHA-256 与清单不一致"), true);
    return shot(window(f, {1000, 640}));
}

// The window at its smallest: the detail page must still fit its column.
ORVANE_SCREENSHOT_SCENE("main-min") {
    const ChineseLocale chinese;
    StoreFixture& f = context.fixture;
    std::vector<ManagedTool> tools = sampleTools();
    // A long version: the row shortens it and keeps its pills.
    tools[0].installed->version = "2.1.0-beta.20+build.4711";
    load(f, std::move(tools));
    f.store->setSelectedToolId(std::string("pintra"));
    return shot(window(f, {920, 600}));
}
