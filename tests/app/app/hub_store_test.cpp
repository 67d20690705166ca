// The store's state, construction, refresh (with its join rules), actions,
// progress, banner, saving and derived lists.

#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// Builds a progress report with just the fields these tests read. The key becomes toolId, which is
// also the key the store files the entry under in activeTasks(). The message stays at its default,
// so a message seen later came from elsewhere.
ToolTaskProgress report(std::string key, std::string name, TaskPhase phase) {
    ToolTaskProgress progress;
    progress.toolId = std::move(key);
    progress.toolName = std::move(name);
    progress.phase = phase;
    return progress;
}

// board can be updated, clip is current and running, and dev is a local project that is not
// installed. Tests rely on this order: board comes first and is therefore the default selection,
// and clip is at index 1.
std::vector<ManagedTool> threeTools() {
    return {makeTool("board", "画板", "1.0.0", "1.2.0"), makeTool("clip", "剪贴", "2.0.0", "2.0.0", true),
            makeTool("dev", "开发", std::nullopt, "", false, "", true)};
}

}  // namespace

class HubStoreTest : public QObject {
    Q_OBJECT
private slots:
    void selectionValues();
    void settersNotifyOnlyOnChange();
    void firstRunRule_data();
    void firstRunRule();
    void startUpRefreshesNothing();
    void refreshKeepsOrMovesTheSelection();
    void refreshJoin_data();
    void refreshJoin();
    void performRunsOnCopiesAndCleansUp();
    void progressCoalescesAndLateReportsAreDropped();
    void failedReceiptClosesItsEntries();
    void oneActionPerTool_data();
    void oneActionPerTool();
    void followUpKeepsTheLastScope();
    void bannerTimers();
    void saveFailureShowsTheBanner();
    void derivedLists();
    void activeTaskListOrder();
    void quitWaitsForRunningActions();
};

// Tab titles are matched exactly, so an English title or a trailing space gives no tab.
void HubStoreTest::selectionValues() {
    QCOMPARE(popoverTabFromTitle("全部工具"), std::optional<PopoverTab>(PopoverTab::all));
    QCOMPARE(popoverTabFromTitle("已安装"), std::optional<PopoverTab>(PopoverTab::installed));
    QCOMPARE(popoverTabFromTitle("本地源码"), std::optional<PopoverTab>(PopoverTab::workspace));
    QVERIFY(!popoverTabFromTitle("All"));
    QVERIFY(!popoverTabFromTitle("全部工具 "));
    QVERIFY(SidebarDestination::category(ToolCategory::creative) !=
            SidebarDestination::category(ToolCategory::utility));
    QVERIFY(SidebarDestination::category(ToolCategory::creative) != SidebarDestination::all());
    QVERIFY(SidebarDestination::category(ToolCategory::ai) == SidebarDestination::category(ToolCategory::ai));
    // Unequal values may share a hash in general. This pair is checked to show that the category
    // takes part in the hash and not just the kind of destination.
    QVERIFY(qHash(SidebarDestination::category(ToolCategory::creative)) !=
            qHash(SidebarDestination::category(ToolCategory::utility)));
}

void HubStoreTest::settersNotifyOnlyOnChange() {
    StoreFixture fixture;
    ToolsHubStore& store = *fixture.store;
    QSignalSpy search(&store, &ToolsHubStore::searchTextChanged);
    QSignalSpy filtered(&store, &ToolsHubStore::filteredMainToolsChanged);
    QSignalSpy destination(&store, &ToolsHubStore::selectedDestinationChanged);
    QSignalSpy preferences(&store, &ToolsHubStore::preferencesChanged);
    // Every setter is called twice with the same value, and the second call must stay silent.
    // Search text and destination both feed the filtered list, which is why that signal is counted
    // twice in total, while storing the current preferences again sends nothing.
    store.setSearchText(QStringLiteral("a"));
    store.setSearchText(QStringLiteral("a"));
    store.setSelectedDestination(SidebarDestination::category(ToolCategory::ai));
    store.setSelectedDestination(SidebarDestination::category(ToolCategory::ai));
    store.setPreferences(store.preferences());
    QCOMPARE(search.count(), 1);
    QCOMPARE(destination.count(), 1);
    QCOMPARE(filtered.count(), 2);  // one per changed input
    QCOMPARE(preferences.count(), 0);
}

// Developer mode is switched on by itself in one case: no preferences file exists and a workspace
// root is known. Once a file exists, the stored value stands, which is off in the last row.
void HubStoreTest::firstRunRule_data() {
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<bool>("hasWorkspace");
    QTest::addColumn<bool>("developerMode");
    QTest::newRow("no file, a workspace root") << false << true << true;
    QTest::newRow("no file, no root") << false << false << false;
    QTest::newRow("a file (even unreadable), a root") << true << true << false;
}

void HubStoreTest::firstRunRule() {
    QFETCH(bool, fileExists);
    QFETCH(bool, hasWorkspace);
    QFETCH(bool, developerMode);
    StoreFixture::Options options;
    options.preferencesFileExists = fileExists;
    if (hasWorkspace) options.preferences.workspacePaths = {"/home/me/mac-app"};
    StoreFixture fixture(options);
    QCOMPARE(fixture.store->preferences().developerModeEnabled, developerMode);
    // The rule changes the loaded preferences without writing them, so starting the app does not
    // create a file.
    QVERIFY(fixture.engine->saved().empty());  // in memory only
}

void HubStoreTest::startUpRefreshesNothing() {
    StoreFixture fixture({.tools = threeTools()});
    QTest::qWait(50);
    QCOMPARE(fixture.engine->refreshesStarted(), 0);
    QVERIFY(fixture.store->tools().empty());
    QVERIFY(fixture.monitor->started);
    // Update scheduler (12 s) and idle monitor (30 s) are armed.
    QCOMPARE(fixture.scheduler->pendingDelays(), (std::vector<std::chrono::milliseconds>{12s, 30s}));
}

void HubStoreTest::refreshKeepsOrMovesTheSelection() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    // With nothing selected before, the first tool of the list is chosen.
    QCOMPARE(store.selectedToolId(), std::optional<std::string>("board"));
    QVERIFY(store.tools()[1].installed->isRunning);  // the running sync patched it

    store.setSelectedToolId("clip");
    QVERIFY(fixture.loadTools());
    QCOMPARE(store.selectedToolId(), std::optional<std::string>("clip"));

    // A kept selection needs an exact id. "CLIP" is not found, so the choice falls back to the
    // first tool, although a deep link would accept that spelling.
    store.setSelectedToolId("CLIP");  // case differs: not kept
    QVERIFY(fixture.loadTools());
    QCOMPARE(store.selectedToolId(), std::optional<std::string>("board"));

    // With no tools left there is nothing to fall back to, so the selection is cleared rather than
    // left pointing at a tool that is gone.
    fixture.engine->setTools({});
    QVERIFY(fixture.loadTools());
    QCOMPARE(store.selectedToolId(), std::nullopt);
}

// While a refresh runs: same or narrower scope joins it; a wider scope or a
// follow-up runs once after it.
void HubStoreTest::refreshJoin_data() {
    QTest::addColumn<bool>("firstRemote");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<QList<bool>>("scopes");
    // In the scopes true is remote and false is local. A remote refresh satisfies a local request,
    // but a local one cannot satisfy a remote request, so that pair needs two runs.
    QTest::newRow("local during local joins") << false << "local" << 1 << QList<bool>{false};
    QTest::newRow("local during remote joins") << true << "local" << 1 << QList<bool>{true};
    QTest::newRow("remote during remote joins") << true << "remote" << 1 << QList<bool>{true};
    QTest::newRow("remote during local runs after") << false << "remote" << 2 << QList<bool>{false, true};
    // A follow-up comes after something changed, and a refresh already under way may have read the
    // old state. It therefore runs again even at the same scope, and it takes over the scope of
    // the refresh before it.
    QTest::newRow("follow-up runs after") << false << "followUp" << 2 << QList<bool>{false, false};
    QTest::newRow("follow-up after remote keeps remote") << true << "followUp" << 2 << QList<bool>{true, true};
}

void HubStoreTest::refreshJoin() {
    QFETCH(bool, firstRemote);
    QFETCH(QString, second);
    QFETCH(int, refreshes);
    QFETCH(QList<bool>, scopes);
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    // The latch keeps the first refresh running while the second request is made. Otherwise the
    // first could finish too early and there would be nothing to join.
    auto latch = fixture.engine->holdRefreshes();
    bool firstDone = false, secondDone = false;
    // Records how many refreshes had finished at the moment the second callback ran. -1 marks that
    // it has not run.
    int finishedAtSecondDone = -1;
    store.refresh(firstRemote, [&] { firstDone = true; });
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesStarted() == 1; }));
    auto done = [&] {
        secondDone = true;
        finishedAtSecondDone = fixture.engine->refreshesFinished();
    };
    if (second == "followUp") {
        store.refreshFollowUp(done);
    } else {
        store.refresh(second == "remote", done);
    }
    QVERIFY(store.isRefreshing());
    // Callers may rely on the callback arriving later, even when their request joins a refresh
    // that is already running.
    QVERIFY(!secondDone);  // never inside the call
    // The order matters: with holding still on, a second refresh would stop at the latch step too,
    // so new refreshes are let through before the first is released.
    fixture.engine->stopHoldingRefreshes();
    latch->release();
    QVERIFY(fixture.waitFor([&] { return firstDone && secondDone; }));
    // For a remote request during a local refresh this must be 2. A value of 1 would mean the
    // caller was told it was done after the local run, without the remote data it asked for.
    QCOMPARE(finishedAtSecondDone, refreshes);  // the second caller saw the data it asked for
    QCOMPARE(fixture.engine->refreshesStarted(), refreshes);
    const auto got = fixture.engine->refreshScopes();
    QCOMPARE(QList<bool>(got.begin(), got.end()), scopes);
    QVERIFY(!store.isRefreshing());
}

void HubStoreTest::performRunsOnCopiesAndCleansUp() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    // The action is recorded by the engine and then held, which leaves room to change the
    // preferences between its start and its end.
    auto latch = fixture.engine->holdActions();
    fixture.engine->setActionScript(
        [](const ToolAction&, const std::vector<ManagedTool>&, const ProgressHandler& progress) {
            progress(report("board", "画板", TaskPhase::downloading));
            progress(report("board", "画板", TaskPhase::completed));
            return ActionReceipt("install", "board", true, "已安装 画板 1.2.0", Timestamp{});
        });
    store.perform(ToolAction::update("board"));
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    // A change made while it runs does not reach it.
    AppPreferences changed = store.preferences();
    changed.maxBackupsPerTool = 9;
    store.setPreferences(changed);
    latch->release();
    QVERIFY(fixture.waitFor([&] { return store.bannerMessage() == QStringLiteral("已安装 画板 1.2.0"); }));
    // The engine still sees the limit of 3 that applied when the action started, not the 9 set
    // while it was held. Actions work on their own copy, so edits in the settings cannot alter one
    // halfway.
    QCOMPARE(fixture.engine->executedPreferences()[0].maxBackupsPerTool, 3);
    QCOMPARE(fixture.engine->executedTools()[0].size(), 3u);
    QVERIFY(!store.bannerIsError());
    // The first of the two refreshes is the one from loadTools(), and the second follows the
    // action.
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesStarted() == 2; }));  // the follow-up
    QVERIFY(fixture.waitFor([&] { return !store.isRefreshing(); }));
    QCOMPARE(store.activeTasks().at("board").phase, TaskPhase(TaskPhase::completed));
    // A finished entry stays visible for 1400 ms. It is still there at 1399 ms and gone one step
    // later, so both sides of the limit are checked.
    fixture.advance(1399ms);
    QVERIFY(store.activeTasks().count("board"));
    fixture.advance(1ms);
    QVERIFY(store.activeTasks().empty());
}

void HubStoreTest::progressCoalescesAndLateReportsAreDropped() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    // Keeps the progress handler beyond the end of the action so the test can call it late. The
    // mutex guards the handover between the script, which may run on another thread, and the test.
    ProgressHandler leaked;
    std::mutex leakedMutex;
    fixture.engine->setActionScript(
        [&](const ToolAction&, const std::vector<ManagedTool>&, const ProgressHandler& progress) {
            // Two threads report at once, as a build's output reader does.
            std::thread other([&] {
                for (int i = 0; i < 500; ++i) progress(report("board", "画板", TaskPhase::building));
            });
            for (int i = 0; i < 500; ++i) progress(report("board", "画板", TaskPhase::downloading));
            // Joining first makes the completed report the last of 1001. Without it a building
            // report could arrive afterwards and change the final phase.
            other.join();
            progress(report("board", "画板", TaskPhase::completed));
            std::lock_guard lock(leakedMutex);
            leaked = progress;
            return ActionReceipt("devBuild", "board", true, "完成", Timestamp{});
        });
    QSignalSpy changes(&store, &ToolsHubStore::activeTasksChanged);
    store.perform(ToolAction::devBuildAndInstall("board"));
    QVERIFY(fixture.waitFor([&] { return store.bannerMessage().has_value(); }));
    // The store gathers reports and applies the latest state in batches, so the number of change
    // signals stays far below the number of reports. One signal for each would flood the views
    // during a noisy build.
    QVERIFY2(changes.count() < 50, "reports are applied per event-loop turn, not one by one");
    QCOMPARE(store.activeTasks().at("board").phase, TaskPhase(TaskPhase::completed));
    // A report after the receipt (a reader thread still draining) is dropped.
    {
        std::lock_guard lock(leakedMutex);
        // The entry is still shown at this point, because the cleanup delay has not passed. A late
        // report that was accepted would therefore be visible as a return to the building phase.
        leaked(report("board", "画板", TaskPhase::building));
    }
    // Runs the event loop so that a wrongly queued report would have been applied before the phase
    // is read again.
    QTest::qWait(20);
    QCOMPARE(store.activeTasks().at("board").phase, TaskPhase(TaskPhase::completed));
    // Builds get a process group the app can end.
    QVERIFY(fixture.engine->processGroups()[0] != nullptr);
}

void HubStoreTest::failedReceiptClosesItsEntries() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    fixture.engine->setActionScript(
        [](const ToolAction&, const std::vector<ManagedTool>&, const ProgressHandler& progress) {
            progress(report("board", "画板", TaskPhase::downloading));
            return ActionReceipt("install", "board", false, "下载失败：连接被拒绝", Timestamp{});
        });
    store.perform(ToolAction::install("board"));
    QVERIFY(fixture.waitFor([&] { return store.bannerMessage().has_value(); }));
    QVERIFY(store.bannerIsError());
    const ToolTaskProgress& entry = store.activeTasks().at("board");
    // The entry takes its failed phase and its message from the receipt, since no report carried
    // either.
    QCOMPARE(entry.phase, TaskPhase(TaskPhase::failed));
    QCOMPARE(entry.message, std::string("下载失败：连接被拒绝"));
    // A failed action is followed by a refresh as well, which makes two together with the initial
    // load.
    QVERIFY(fixture.waitFor([&] { return !store.isRefreshing() && fixture.engine->refreshesStarted() == 2; }));
    // Failed entries are cleared after the same 1400 ms as completed ones.
    fixture.advance(1400ms);
    QVERIFY(store.activeTasks().empty());
}

void HubStoreTest::oneActionPerTool_data() {
    // The count covers both actions: 1 means the second was refused, and 2 means it ran beside the
    // first.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("executed");
    QTest::newRow("same tool twice") << "update:board"
                                     << "rollback:board" << 1;
    // The busy check works on the tool behind the text, not on the text itself. An id and a bundle
    // id in other case lead to the same tool, so the second action is refused.
    QTest::newRow("same tool by bundle id, other case") << "update:board"
                                                        << "uninstall:COM.EXAMPLE.BOARD" << 1;
    QTest::newRow("two tools") << "update:board"
                               << "uninstall:clip" << 2;
    // Update all is not refused when one tool is busy and runs on the others instead. Clear all,
    // in the next rows, is stricter: it needs every tool to be free, and while it runs it blocks
    // all of them.
    QTest::newRow("update all skips the busy tool") << "update:board"
                                                    << "updateAll" << 2;
    QTest::newRow("clear all waits for nothing busy") << "update:board"
                                                      << "clearAll" << 1;
    QTest::newRow("clear all makes every tool busy") << "clearAll"
                                                     << "uninstall:clip" << 1;
}

void HubStoreTest::oneActionPerTool() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, executed);
    auto tools = threeTools();
    // A second tool with an update. Without it, leaving out the busy board would give update all
    // nothing to do.
    tools.push_back(makeTool("ink", "墨水", "1.0.0", "2.0.0"));
    StoreFixture fixture({.tools = tools});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    // Reads the texts of the rows. The part after the first colon is the id, and "updateAll" does
    // not match "update:" because the colon is part of the prefix. Text that matches nothing, such
    // as "clearAll", becomes clearBackups.
    auto action = [](const QString& text) {
        const QString id = text.section(u':', 1);
        if (text.startsWith("update:")) return ToolAction::update(id.toStdString());
        if (text.startsWith("rollback:")) return ToolAction::rollback(id.toStdString());
        if (text.startsWith("uninstall:")) return ToolAction::uninstall(id.toStdString(), false);
        if (text == "updateAll") return ToolAction::updateAll();
        return ToolAction::clearBackups();
    };
    auto latch = fixture.engine->holdActions();
    store.perform(action(first));
    // The first action must have reached the engine and be held there before the second is tried,
    // so that its tool is really busy.
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    store.perform(action(second));
    // A refused action leaves no trace in the engine to wait for, so this pause gives one that was
    // wrongly started time to be counted.
    QTest::qWait(30);
    QCOMPARE(int(fixture.engine->executed().size()), executed);
    if (executed == 1) {
        // A refusal is not silent: the user is told through an error banner.
        QVERIFY(store.bannerIsError());
        QVERIFY(store.bannerMessage()->contains(QStringLiteral("已有操作正在进行")));
    }
    if (second == "updateAll") {
        // The busy tool is left out of the list update all works on.
        const auto given = fixture.engine->executedTools()[1];
        QVERIFY(std::none_of(given.begin(), given.end(), [](const ManagedTool& t) { return t.id == "board"; }));
        QVERIFY(std::any_of(given.begin(), given.end(), [](const ManagedTool& t) { return t.id == "ink"; }));
    }
    latch->release();
    // The claim on a tool is dropped when its action ends. Both held actions have to finish before
    // board is tried again, or the new update would be refused.
    QVERIFY(fixture.waitFor([&] { return store.runningActionCount() == 0; }));
    // Free again afterwards.
    store.perform(ToolAction::update("board"));
    QVERIFY(fixture.waitFor([&] { return int(fixture.engine->executed().size()) == executed + 1; }));
}

void HubStoreTest::followUpKeepsTheLastScope() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    bool done = false;
    // A remote refresh comes first, so the scope to be remembered is not the local one.
    store.refresh(true, [&] { done = true; });
    QVERIFY(fixture.waitFor([&] { return done; }));
    store.perform(ToolAction::update("board"));
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 2; }));
    // Falling back to a local refresh after the update would show false in second place.
    QCOMPARE(fixture.engine->refreshScopes(), (std::vector<bool>{true, true}));
    // Pinning a tool also triggers a refresh, and that one keeps the remote scope too.
    store.togglePin(store.tools()[0]);
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 3; }));
    QCOMPARE(fixture.engine->refreshScopes().back(), true);
}

void HubStoreTest::bannerTimers() {
    StoreFixture fixture;
    ToolsHubStore& store = *fixture.store;
    // Different texts 1 s apart: the second stays 4.5 s after its own call.
    store.showBanner(QStringLiteral("一"), true);
    fixture.advance(1000ms);
    store.showBanner(QStringLiteral("二"), false);
    // Time is now 4500 ms, when the timer of the first text would end. The second text was shown
    // at 1000 ms and must survive until 5500 ms, so the earlier timer may not hide it.
    fixture.advance(3500ms);
    QCOMPARE(store.bannerMessage(), std::optional<QString>(QStringLiteral("二")));
    QVERIFY(!store.bannerIsError());
    fixture.advance(1000ms);
    QCOMPARE(store.bannerMessage(), std::nullopt);
    QVERIFY(!store.bannerIsError());  // the style keeps its last value
    // The same text twice, 2 s apart: hidden 4.5 s after the first call.
    store.showBanner(QStringLiteral("同"), true);
    fixture.advance(2000ms);
    store.showBanner(QStringLiteral("同"), true);
    // Repeating a text does not extend it: 2000 plus 2500 ms is 4500 ms after the first call. An
    // error that keeps recurring therefore cannot hold the banner open.
    fixture.advance(2500ms);
    QCOMPARE(store.bannerMessage(), std::nullopt);
    // Hiding clears the message but leaves the style, here error, as the text before left it as
    // normal.
    QVERIFY(store.bannerIsError());
}

void HubStoreTest::saveFailureShowsTheBanner() {
    StoreFixture fixture;
    ToolsHubStore& store = *fixture.store;
    fixture.engine->setSaveError("无法写入 preferences.json：权限不足");
    AppPreferences changed = store.preferences();
    changed.notifyOnUpdates = false;
    // Setting the preferences changes them in memory, and savePreferences() does the writing, so
    // the error appears with the second call.
    store.setPreferences(changed);
    store.savePreferences();
    QCOMPARE(store.bannerMessage(),
             std::optional<QString>(QStringLiteral("保存配置失败：无法写入 preferences.json：权限不足")));
    QVERIFY(store.bannerIsError());
    // A failed save does not undo the change. The new setting stays in effect in memory, and the
    // banner tells the user that it was not stored.
    QVERIFY(!store.preferences().notifyOnUpdates);
}

void HubStoreTest::derivedLists() {
    auto tools = threeTools();
    // The last argument gives a name other than the Chinese one, so the search cases can match
    // "PixelMate" as well as the id.
    ManagedTool english = makeTool("pixel", "像素", "1.0.0", "1.0.0", false, "", false, "PixelMate");
    tools.push_back(english);
    StoreFixture fixture({.tools = tools});
    ToolsHubStore& store = *fixture.store;
    // Before the first load every derived value must cope with an empty list: counts are zero,
    // lists are empty and no tool is selected.
    QCOMPARE(store.updatableCount(), 0);
    QVERIFY(store.filteredMainTools().empty());
    QVERIFY(!store.selectedTool());
    QVERIFY(fixture.loadTools());

    QCOMPARE(store.updatableCount(), 1);
    // board, clip and pixel have an installed version and dev has none. pixel is at 1.0.0 with
    // 1.0.0 latest, so board remains the single updatable tool.
    QCOMPARE(store.installedCount(), 3);
    QCOMPARE(store.localProjectCount(), 1);
    QCOMPARE(store.runningTools().size(), 1u);
    auto ids = [](const std::vector<ManagedTool>& list) {
        QStringList result;
        for (const auto& tool : list) result << QString::fromStdString(tool.id);
        return result;
    };
    struct Case {
        SidebarDestination destination;
        QString search;
        QStringList expected;
    };
    // Each case sets both destination and search, so the order of the cases does not matter. The
    // storage page lists no tools even when the text would match one, a search of spaces filters
    // nothing, and letter case is ignored.
    const std::vector<Case> cases{
        {SidebarDestination::all(), "", {"board", "clip", "dev", "pixel"}},
        {SidebarDestination::running(), "", {"clip"}},
        {SidebarDestination::installed(), "", {"board", "clip", "pixel"}},
        {SidebarDestination::updates(), "", {"board"}},
        {SidebarDestination::workspace(), "", {"dev"}},
        {SidebarDestination::category(ToolCategory::developer), "", {"dev"}},
        {SidebarDestination::storage(), "", {}},
        {SidebarDestination::storage(), "board", {}},
        {SidebarDestination::all(), "   ", {"board", "clip", "dev", "pixel"}},
        {SidebarDestination::all(), "PIXEL", {"pixel"}},
        {SidebarDestination::all(), "pixelmate", {"pixel"}},
    };
    for (const Case& c : cases) {
        store.setSelectedDestination(c.destination);
        store.setSearchText(c.search);
        QCOMPARE(ids(store.filteredMainTools()), c.expected);
    }
    // Popover tabs.
    store.setSearchText("");
    store.setPopoverTab(PopoverTab::installed);
    QCOMPARE(ids(store.filteredPopoverTools()), (QStringList{"board", "clip", "pixel"}));
    store.setPopoverTab(PopoverTab::workspace);
    QCOMPARE(ids(store.filteredPopoverTools()), (QStringList{"dev"}));
    // The selected id wins over search and destination; the fallback follows them.
    store.setSelectedDestination(SidebarDestination::storage());
    // clip is neither on the storage page nor a match for "board", yet it is returned, because a
    // known id is looked up among all tools and not in the filtered list.
    store.setSelectedToolId("clip");
    store.setSearchText("board");
    QCOMPARE(store.selectedTool()->id, std::string("clip"));
    // An unknown id falls back to the first filtered tool. The storage page has none, so the
    // result is empty until the destination changes to all, where the search "board" leaves
    // exactly board.
    store.setSelectedToolId("gone");
    QVERIFY(!store.selectedTool());
    store.setSelectedDestination(SidebarDestination::all());
    QCOMPARE(store.selectedTool()->id, std::string("board"));
}

void HubStoreTest::activeTaskListOrder() {
    StoreFixture fixture;
    ToolsHubStore& store = *fixture.store;
    // The entries are set directly instead of through actions, so the order depends on their
    // contents alone.
    ToolsHubStore::ActiveTasks tasks;
    tasks["a"] = report("a", "Tool 10", TaskPhase::downloading);
    tasks["b"] = report("b", "tool 9", TaskPhase::downloading);
    tasks["c"] = report("c", "Alpha", TaskPhase::installing);
    store.setActiveTasks(tasks);
    QStringList names;
    for (const auto& entry : store.activeTaskList()) names << QString::fromStdString(entry.toolName);
    // Names are compared without regard to case and with numbers by value, so 9 comes before 10.
    // Plain character order would put "Tool 10" ahead of "tool 9", both for the capital T and for
    // the digit 1.
    QCOMPARE(names, (QStringList{"Alpha", "tool 9", "Tool 10"}));
}

void HubStoreTest::quitWaitsForRunningActions() {
    StoreFixture fixture({.tools = threeTools()});
    ToolsHubStore& store = *fixture.store;
    QVERIFY(fixture.loadTools());
    auto latch = fixture.engine->holdActions();
    store.perform(ToolAction::devBuildAndInstall("dev"));
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    // The spy is attached before the shutdown begins, so a signal sent too early would be counted
    // and fail the zero check below.
    QSignalSpy finished(&store, &ToolsHubStore::allActionsFinished);
    store.beginShutdown();
    // board is idle and has an update, so this action would normally start. The shutdown is the
    // one reason it does not.
    store.perform(ToolAction::update("board"));  // nothing new starts
    QTest::qWait(30);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(fixture.engine->executed().size(), 1u);
    QVERIFY(fixture.scheduler->pendingCount() == 0 || store.updateSchedulerTask() == std::nullopt);
    // Ending the held build is what allows the signal. It is sent once, when the last running
    // action has finished, so the app can wait for it before it quits.
    latch->release();
    QVERIFY(fixture.waitFor([&] { return finished.count() == 1; }));
    // The one refresh is the initial load.
    QCOMPARE(fixture.engine->refreshesStarted(), 1);  // no follow-up while quitting
}

QTEST_MAIN(HubStoreTest)
#include "hub_store_test.moc"
