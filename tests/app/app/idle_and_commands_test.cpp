// Running-state sync, idle auto-quit (its 5-minute window and an unknown
// frontmost app), the countdown text and the tool commands.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/support/store_fixture.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// Builds the options that the idle and quit tests start from: three installed, running tools with
// the given limits in minutes, keyed by tool id. Update checks are off, so the notifications these
// tests count come from idle quitting. The third tool has the app's own bundle id in capitals, so
// the store must ignore case to recognise itself.
StoreFixture::Options idleSetup(std::map<std::string, std::int64_t> perTool, bool global = false) {
    StoreFixture::Options options;
    options.preferences.autoCheckUpdates = false;
    options.preferences.idleAutoQuitEnabled = global;
    options.preferences.toolIdleAutoQuitMinutes = std::move(perTool);
    options.tools = {makeTool("a", "甲", "1.0.0", "1.0.0", true), makeTool("b", "乙", "1.0.0", "1.0.0", true),
                     makeTool("self", "自己", "1.0.0", "1.0.0", true, "COM.ORVANE.TOOLS")};
    return options;
}

// Counts in the engine's log, not in the store's copy, which is reloaded later. Each comparison
// adds 0 or 1, so entries with other actions don't count.
int idleQuits(const StoreFixture& fixture) {
    int count = 0;
    for (const AuditEntry& entry : fixture.engine->audit()) count += entry.action == "idleAutoQuit";
    return count;
}

}  // namespace

class IdleAndCommandsTest : public QObject {
    Q_OBJECT
private slots:
    void countdown_data();
    void countdown();
    void twoToolsQuitInOnePass();
    void askedOnceInFiveMinutes();
    void unknownFrontmostQuitsNothing();
    void observersDriveTheTracker();
    void overrideSavesAndTicks();
    void pinsByIdIgnoringCase();
    void developerModeOffLeavesWorkspaceViews();
    void quitCommands_data();
    void quitCommands();
    void privacyAddresses_data();
    void privacyAddresses();
    void privacyPaneMissingSaysSo();
    void exportAndWorkspaceFolder();
    void terminalStartsDetachedInTheFolder();
    void icons();
};

// limit (per tool), seconds idle (-1: not tracked), frontmost; text.
void IdleAndCommandsTest::countdown_data() {
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<bool>("frontmost");
    QTest::addColumn<QString>("text");
    // The limit is 900 s and 839 s have passed. The 61 s left are more than one minute, so the
    // text says 2 minutes.
    QTest::newRow("61 s left rounds up") << qint64(15) << 15 * 60 - 61 << false << "2 分钟后退出";
    // At exactly 60 s the text changes from a number to "about to quit", so "1 minute" is not
    // shown here.
    QTest::newRow("60 s left") << qint64(15) << 15 * 60 - 60 << false << "即将自动退出";
    QTest::newRow("0 s left") << qint64(15) << 15 * 60 << false << "即将自动退出";
    // 300 s past the limit, the remainder is negative and must not show up as a negative number of
    // minutes.
    QTest::newRow("past the limit") << qint64(15) << 20 * 60 << false << "即将自动退出";
    // Being in front wins over the 100 s that have passed since the last activity.
    QTest::newRow("frontmost") << qint64(15) << 100 << true << "使用中";
    // With no last activity to count from, the full limit is shown.
    QTest::newRow("not tracked") << qint64(30) << -1 << false << "30 分钟后退出";
    // A limit of 0 means no idle quit. The empty text stands for "no countdown at all", see
    // value_or in the test.
    QTest::newRow("never") << qint64(0) << 100 << false << "";
}

// Loads the tools, then moves the store's tick forward instead of waiting, and compares the text
// for the first tool.
void IdleAndCommandsTest::countdown() {
    QFETCH(qint64, limit);
    QFETCH(int, idleSeconds);
    QFETCH(bool, frontmost);
    QFETCH(QString, text);
    StoreFixture fixture(idleSetup({{"a", limit}}));
    ToolsHubStore& store = *fixture.store;
    // Must come before loadTools: a sync that saw the tool running would start tracking it.
    if (idleSeconds < 0) fixture.engine->setRunning({});  // the first sync sees nothing
    if (frontmost) fixture.monitor->frontmost = "com.example.a";
    QVERIFY(fixture.loadTools());
    ManagedTool tool = store.tools()[0];
    // This changes a copy. In the untracked row the engine reports nothing running, so the flag
    // has to be set by hand for a countdown to appear.
    tool.installed->isRunning = true;  // as a view may hold it
    if (idleSeconds < 0) {
        store.setTools({tool});
    } else {
        // The fixture's clock stands still here. The countdown is measured against the tick, so
        // moving the tick alone makes the tool look idle, by 839 s in the first row.
        store.setIdleClockTick(store.idleClockTick() + std::chrono::seconds(idleSeconds));
    }
    QCOMPARE(store.idleCountdownText(tool).value_or(QString()), text);
}

// Both limits have run out when the one pass comes: "a" is 15 minutes over and "b" is exactly at
// its 30, so reaching the limit is enough. "self" has a limit of 1 minute and still has to stay.
void IdleAndCommandsTest::twoToolsQuitInOnePass() {
    StoreFixture fixture(idleSetup({{"a", 15}, {"b", 30}, {"self", 1}}));
    QVERIFY(fixture.loadTools());
    fixture.clock->advance(30min);  // no pass in between
    // Called directly, because moving the clock by itself runs no scheduled pass.
    fixture.store->evaluateIdleAutoQuit();
    // The quits finish asynchronously, so wait for the audit entries before looking at what was
    // terminated.
    QVERIFY(fixture.waitFor([&] { return idleQuits(fixture) == 2; }));
    QCOMPARE(fixture.engine->terminated(), (std::vector<std::string>{"a", "b"}));  // never the app itself
    // The log has its newest entry first, and "b" comes after "a" in the list, so its entry is at
    // the front.
    QCOMPARE(fixture.engine->audit().front().summary, std::string("闲置 30 分钟自动退出 乙"));
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("闲置已自动关闭：甲、乙")));
    // One notification, with the minutes of the later tool in list order.
    QVERIFY(fixture.waitFor([&] { return fixture.center->posted.size() == 1; }));
    QVERIFY(fixture.center->posted[0].body.contains(QStringLiteral(" 超过 30 分钟")));
    QVERIFY(!fixture.center->posted[0].playsSound);
    // The running flags are read again 0.6 s later.
    fixture.engine->setRunning({});
    // One millisecond short of the delay the store still shows the old flag, although the engine
    // already reports nothing running. Together with the next step this pins the delay from both
    // sides.
    fixture.advance(599ms);
    QVERIFY(fixture.store->tools()[0].installed->isRunning);
    fixture.advance(1ms);
    QVERIFY(!fixture.store->tools()[0].installed->isRunning);
}

// The fake engine keeps reporting both tools as running after the request, as with an app that
// waits for its user. The store has to hold back repeated requests by itself.
void IdleAndCommandsTest::askedOnceInFiveMinutes() {
    StoreFixture fixture(idleSetup({{"a", 15}, {"b", 15}}));
    QVERIFY(fixture.loadTools());
    // Unlike clock->advance, this also runs what the scheduler has due, so the idle pass happens
    // without a direct call.
    fixture.advance(15min);
    QVERIFY(fixture.waitFor([&] { return idleQuits(fixture) == 2; }));
    QVERIFY(fixture.waitFor([&] { return fixture.center->posted.size() == 1; }));
    QCOMPARE(fixture.center->posted[0].body, QStringLiteral("甲、乙 超过 15 分钟未使用，已优雅关闭以释放资源。"));
    QCOMPARE(fixture.center->posted[0].deepLink, QStringLiteral("orvane-tools://running"));
    QVERIFY(fixture.waitFor([&] { return fixture.store->auditLog().size() == 2; }));  // reloaded after the appends
    // They stay running (asked to save, say): not asked again within 5 minutes.
    fixture.advance(4min + 30s);
    QCOMPARE(idleQuits(fixture), 2);
    // Now the five minutes are full and both tools are asked a second time, which makes 2 + 2 = 4
    // entries.
    fixture.advance(30s);
    QVERIFY(fixture.waitFor([&] { return idleQuits(fixture) == 4; }));
}

// Idle quitting is on both globally and for the tool, so the unknown frontmost app is what holds
// it back. If the store guessed instead, it could close the app in use.
void IdleAndCommandsTest::unknownFrontmostQuitsNothing() {
    StoreFixture fixture(idleSetup({{"a", 15}}, true));
    fixture.monitor->known = false;
    QVERIFY(fixture.loadTools());
    // Eight times the 15-minute limit, so many passes could have acted.
    fixture.advance(2h);
    // There is no condition to wait for when nothing should happen. The short wait gives an
    // asynchronous quit the time to show up.
    QTest::qWait(20);
    QCOMPARE(idleQuits(fixture), 0);
    QVERIFY(fixture.engine->terminated().empty());
    // No countdown either, since the text would announce a quit that does not come.
    QCOMPARE(fixture.store->idleCountdownText(fixture.store->tools()[0]), std::nullopt);
}

// Emits the monitor's signals as the platform would and checks the tracker right after each, so
// the handlers have to work synchronously. No limits are set: tracking does not depend on them.
void IdleAndCommandsTest::observersDriveTheTracker() {
    StoreFixture fixture(idleSetup({}));
    QVERIFY(fixture.loadTools());
    const auto start = fixture.clock->now();
    // Moves the time away from the load, so that a stamp set by the activation differs from one
    // left by the first sync.
    fixture.clock->advance(10min);
    // The id arrives in capitals and is stored in lower case. Without that, one app could get two
    // tracker entries.
    emit fixture.monitor->didActivate(QStringLiteral("COM.EXAMPLE.A"));
    QCOMPARE(fixture.store->idleTracker().frontmostBundleId, std::optional<std::string>("com.example.a"));
    QVERIFY(fixture.store->idleTracker().lastActiveAt.at("com.example.a") == start + 10min);
    QVERIFY(fixture.store->idleClockTick() == start + 10min);
    // Leaving the front clears the frontmost id until another app is activated.
    emit fixture.monitor->didDeactivate(QStringLiteral("com.example.a"));
    QCOMPARE(fixture.store->idleTracker().frontmostBundleId, std::nullopt);
    // A termination drops the entry and re-reads what runs.
    fixture.engine->setRunning({{"com.example.b", 1002}});
    emit fixture.monitor->didTerminate(QStringLiteral("com.example.a"));
    QVERIFY(!fixture.store->idleTracker().lastActiveAt.count("com.example.a"));
    QVERIFY(!fixture.store->tools()[0].installed->isRunning);
    // The process id has to go together with the flag, or a stale number would stay with a tool
    // that no longer runs.
    QCOMPARE(fixture.store->tools()[0].installed->processIdentifier, std::nullopt);
}

// An override of 0 is saved as an entry of its own, while nullopt removes the entry. The two must
// not be confused.
void IdleAndCommandsTest::overrideSavesAndTicks() {
    StoreFixture fixture(idleSetup({}));
    QVERIFY(fixture.loadTools());
    const ManagedTool tool = fixture.store->tools()[0];
    // Sets the clock ahead of the tick, so the comparison below can hold only if the override has
    // moved the tick.
    fixture.clock->advance(5s);
    fixture.store->setIdleAutoQuitOverride(0, tool);
    QCOMPARE(fixture.engine->saved().back().toolIdleAutoQuitMinutes.at("a"), 0);
    QVERIFY(fixture.store->idleClockTick() == fixture.clock->now());
    fixture.store->setIdleAutoQuitOverride(std::nullopt, tool);
    QVERIFY(fixture.engine->saved().back().toolIdleAutoQuitMinutes.empty());
}

// The saved pin is "Board" and the tool's id is "board". The first toggle must find the pin and
// remove it; a case-sensitive search would add a second one. The next toggle stores the tool's own
// spelling.
void IdleAndCommandsTest::pinsByIdIgnoringCase() {
    StoreFixture::Options options;
    options.preferences.pinnedToolIds = {"Board"};
    options.tools = {makeTool("board", "画板", "1.0.0")};
    StoreFixture fixture(options);
    QVERIFY(fixture.loadTools());
    fixture.store->togglePin(fixture.store->tools()[0]);
    QVERIFY(fixture.store->preferences().pinnedToolIds.empty());
    fixture.store->togglePin(fixture.store->tools()[0]);
    QCOMPARE(fixture.store->preferences().pinnedToolIds, std::vector<std::string>{"board"});
    // One save for each toggle, counted before the channel change below.
    QCOMPARE(fixture.engine->saved().size(), 2u);
    fixture.store->setChannel(ReleaseChannel::beta, fixture.store->tools()[0]);
    QVERIFY(fixture.store->preferences().toolChannels.at("board") == ReleaseChannel::beta);
    // The channel change starts another refresh. Waiting for the store as well as the engine
    // matters, because the engine can be done before the store has taken the result.
    QVERIFY(
        fixture.waitFor([&] { return fixture.engine->refreshesFinished() >= 2 && !fixture.store->isRefreshing(); }));
}

// Both views stand on the workspace when developer mode goes off, so both must move to a page that
// still exists.
void IdleAndCommandsTest::developerModeOffLeavesWorkspaceViews() {
    StoreFixture::Options options;
    options.preferences.developerModeEnabled = true;
    StoreFixture fixture(options);
    fixture.store->setPopoverTab(PopoverTab::workspace);
    fixture.store->setSelectedDestination(SidebarDestination::workspace());
    fixture.store->toggleDeveloperMode();
    QVERIFY(!fixture.store->preferences().developerModeEnabled);
    QVERIFY(fixture.store->popoverTab() == PopoverTab::all);
    QVERIFY(fixture.store->selectedDestination() == SidebarDestination::all());
    // Switching the mode on again does not bring the workspace tab back.
    fixture.store->toggleDeveloperMode();
    QVERIFY(fixture.store->preferences().developerModeEnabled);
    QVERIFY(fixture.store->popoverTab() == PopoverTab::all);
}

// command, whether an instance answers; banner; re-sync delay.
void IdleAndCommandsTest::quitCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("resyncMs");
    QTest::newRow("quit") << "quit" << true << "正在关闭 甲…" << 450;
    // No instance answers, so there is no banner, but the running flags are still read again.
    QTest::newRow("quit, not running") << "quit" << false << "" << 450;
    QTest::newRow("force quit") << "force" << true << "已强制关闭 甲" << 450;
    // The 2 is the number of apps the test reports as running, not the three tools in the list.
    QTest::newRow("quit all") << "all" << true << "已向 2 款运行中的应用发送关闭指令" << 550;
    QTest::newRow("quit all, none running") << "all" << false << "" << 550;
    // A relaunch has the longest delay in the table, 900 ms.
    QTest::newRow("relaunch") << "relaunch" << true << "正在重启 甲…" << 900;
}

// Runs one command, checks the banner at once and then steps over the re-sync delay. For 450 ms
// that means 449 ms and 1 ms more.
void IdleAndCommandsTest::quitCommands() {
    QFETCH(QString, command);
    QFETCH(bool, found);
    QFETCH(QString, banner);
    QFETCH(int, resyncMs);
    StoreFixture fixture(idleSetup({}));
    QVERIFY(fixture.loadTools());
    // What the engine will say when asked to terminate; the banner depends on this answer.
    fixture.engine->setTerminateAnswer(found);
    if (!found) fixture.engine->setRunning({});
    const ManagedTool tool = fixture.store->tools()[0];
    if (command == "quit") fixture.store->terminateTool(tool, false);
    if (command == "force") fixture.store->terminateTool(tool, true);
    if (command == "all") {
        // Replaces the three running tools by two, which gives the number in the banner.
        fixture.engine->setRunning({{"com.example.a", 1}, {"com.example.b", 2}});
        if (!found) fixture.engine->setRunning({});
        fixture.store->terminateAllRunningTools();
    }
    if (command == "relaunch") fixture.store->relaunchTool(tool);
    QCOMPARE(fixture.store->bannerMessage().value_or(QString()), banner);
    // Then the running flags are read again after the delay.
    fixture.engine->setRunning({});
    fixture.advance(std::chrono::milliseconds(resyncMs - 1));
    if (found) QVERIFY(fixture.store->tools()[0].installed->isRunning);
    fixture.advance(1ms);
    QVERIFY(!fixture.store->tools()[0].installed->isRunning);
}

void IdleAndCommandsTest::privacyAddresses_data() {
    QTest::addColumn<QString>("permission");
    QTest::addColumn<QString>("address");
    const QString base = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy");
    QTest::newRow("screen") << "screenRecording" << base + "_ScreenCapture";
    QTest::newRow("accessibility") << "accessibility" << base + "_Accessibility";
    QTest::newRow("disk") << "fullDiskAccess" << base + "_AllFiles";
    // The names are compared with case: "ScreenRecording" is unknown and gets the general privacy
    // page, like any other unknown name.
    QTest::newRow("capital S") << "ScreenRecording" << base;
    QTest::newRow("other") << "camera" << base;
}

void IdleAndCommandsTest::privacyAddresses() {
    QFETCH(QString, permission);
    QFETCH(QString, address);
    QCOMPARE(ToolsHubStore::privacySettingsAddress(permission), address);
}

void IdleAndCommandsTest::privacyPaneMissingSaysSo() {
    const QString missing = QStringLiteral("此系统没有对应的权限设置面板");
    {
        StoreFixture fixture;  // no way to open a settings pane
        fixture.store->openPrivacySettings(QStringLiteral("screenRecording"));
        QCOMPARE(fixture.store->bannerMessage().value_or(QString()), missing);
        QVERIFY(fixture.store->bannerIsError());
    }
    for (bool opens : {true, false}) {
        std::vector<QUrl> asked;
        StoreFixture::Options options;
        options.openSettingsPane = [&asked, opens](const QUrl& address) {
            asked.push_back(address);
            return opens;
        };
        StoreFixture fixture(options);
        fixture.store->openPrivacySettings(QStringLiteral("accessibility"));
        QCOMPARE(asked, std::vector<QUrl>{QUrl(ToolsHubStore::privacySettingsAddress("accessibility"))});
        QCOMPARE(fixture.store->bannerMessage(), opens ? std::nullopt : std::optional<QString>(missing));
    }
}

// The fake panels answer at once with the path set here, so both commands run to their end without
// a dialog.
void IdleAndCommandsTest::exportAndWorkspaceFolder() {
    StoreFixture fixture;
    ToolsHubStore& store = *fixture.store;
    // The folder "out" does not exist yet, so the first export has to fail. Creating it is the one
    // difference before the second try.
    fixture.panels->saveAnswer = QString::fromStdString((fixture.home.path() / "out" / "catalog.json").string());
    store.exportCatalogWithSavePanel();
    QVERIFY(fixture.waitFor([&] { return store.bannerMessage().has_value(); }));
    QVERIFY(store.bannerMessage()->startsWith(QStringLiteral("导出失败：")));  // no such folder
    QVERIFY(store.bannerIsError());
    std::filesystem::create_directories(fixture.home.path() / "out");
    store.exportCatalogWithSavePanel();
    // Compares the text instead of asking for any banner, because the error from the first export
    // is still there.
    QVERIFY(fixture.waitFor([&] { return store.bannerMessage() == QStringLiteral("已导出清单至 catalog.json"); }));
    QCOMPARE(fixture.panels->titles.front(), QStringLiteral("导出 Orvane catalog.json"));

    fixture.panels->folderAnswer = QStringLiteral("/srv/projects");
    store.addWorkspaceFolderWithPanel();
    // Adding a folder also switches developer mode on.
    QVERIFY(fixture.waitFor([&] { return store.preferences().developerModeEnabled; }));
    QCOMPARE(store.preferences().workspacePaths, std::vector<std::string>{"/srv/projects"});
    // Chosen again: nothing changes, developer mode is not touched.
    store.toggleDeveloperMode();
    // Taken after the toggle, so that the toggle's own save is not counted as one made by the
    // panel command.
    const auto saves = fixture.engine->saved().size();
    store.addWorkspaceFolderWithPanel();
    QTest::qWait(30);
    QVERIFY(!store.preferences().developerModeEnabled);
    QCOMPARE(fixture.engine->saved().size(), saves);
    QCOMPARE(fixture.panels->titles.back(), QStringLiteral("选择本地工具工作区目录"));
}

void IdleAndCommandsTest::terminalStartsDetachedInTheFolder() {
    // A store of its own, to see what is started.
    StoreFixture fixture;
    QString program, folder;
    QStringList arguments;
    HubStoreServices services;
    services.engine = fixture.engine;
    services.scheduler = fixture.scheduler;
    services.clock = fixture.clock;
    // Captures the locals by reference. They are declared before the store and so outlive it; keep
    // that order.
    services.startDetached = [&](const QString& p, const QStringList& a, const QString& f) {
        program = p;
        arguments = a;
        folder = f;
        return true;
    };
    ToolsHubStore store(services);
    store.openInTerminal(QString::fromStdString(fixture.home.path().string()));
    QCOMPARE(program, QStringLiteral("x-terminal-emulator"));
    QVERIFY(arguments.isEmpty());  // no shell, no command line of ours
    QCOMPARE(folder, QString::fromStdString(fixture.home.path().string()));
    // Cleared so that a second start would leave a trace.
    program.clear();
    // A folder that does not exist starts nothing, not even a terminal somewhere else.
    store.openInTerminal(QStringLiteral("/no/such/folder"));
    QVERIFY(program.isEmpty());
}

// Icons are looked up in the background: the first call returns nothing and starts the search,
// iconCacheChanged reports the result, and the next call returns the picture. Red and blue tell
// which file was read.
void IdleAndCommandsTest::icons() {
    StoreFixture fixture;
    TempDir bundles;
    // An installed bundle naming a PNG icon; one naming a path that climbs out;
    // a tool with neither an install nor a project icon.
    const auto app = bundles.path() / "Board.app";
    std::filesystem::create_directories(app / "Contents/Resources");
    writeFile(
        app / "Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.example.board"
        "</string><key>CFBundleIconFile</key><string>icon.png</string></dict></plist>");
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(QString::fromStdString((app / "Contents/Resources/icon.png").string())));
    const auto escape = bundles.path() / "Escape.app";
    std::filesystem::create_directories(escape / "Contents/Resources");
    // From Escape.app/Contents/Resources three steps up lead to the folder with both bundles, so
    // the name points at the real red picture. A refusal is therefore due to the path, not to a
    // missing file.
    writeFile(
        escape / "Contents/Info.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIconFile</key><string>../../../Board.app/"
        "Contents/Resources/icon.png</string></dict></plist>");

    // A bundle naming its .icns without the extension.
    const auto mac = bundles.path() / "Mac.app";
    std::filesystem::create_directories(mac / "Contents/Resources");
    writeFile(mac / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIconFile</key><string>AppIcon</string>"
              "</dict></plist>");
    QImage blue(64, 64, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    // Needs Qt's icns image plugin; without it the save fails and the test stops here.
    QVERIFY(blue.save(QString::fromStdString((mac / "Contents/Resources/AppIcon.icns").string()), "icns"));
    ManagedTool macTool = makeTool("mac", "图标", "1.0.0");
    macTool.installed->bundleURL = mac;

    ManagedTool board = makeTool("board", "画板", "1.0.0");
    board.installed->bundleURL = app;
    ManagedTool escaping = makeTool("escape", "出逃", "1.0.0");
    escaping.installed->bundleURL = escape;
    // No version means no install, so there is no bundle to search.
    ManagedTool bare = makeTool("bare", "无图", std::nullopt);
    ToolsHubStore& store = *fixture.store;
    QSignalSpy cached(&store, &ToolsHubStore::iconCacheChanged);
    QVERIFY(!store.icon(board));  // looked up off the GUI thread
    QVERIFY(fixture.waitFor([&] { return cached.count() == 1; }));
    const auto image = store.icon(board);
    QVERIFY(image);
    QCOMPARE(image->pixelColor(5, 5), QColor(Qt::red));
    QVERIFY(!store.icon(macTool));
    QVERIFY(fixture.waitFor([&] { return cached.count() == 2; }));
    // "AppIcon" was completed to AppIcon.icns, and the blue pixel shows that this file was used.
    QCOMPARE(store.icon(macTool)->pixelColor(5, 5), QColor(Qt::blue));
    // The escaping name is refused; the platform's file icon (none here) is the fallback.
    QVERIFY(!store.icon(escaping));
    // Time for a background lookup to finish, so the second question sees its result and not just
    // a search still under way.
    QTest::qWait(50);
    QVERIFY(!store.icon(escaping));
    QVERIFY(!store.icon(bare));
    // Board and Mac. The two tools without a picture leave no entry.
    QCOMPARE(store.iconCache().size(), 2u);
}

QTEST_MAIN(IdleAndCommandsTest)
#include "idle_and_commands_test.moc"
