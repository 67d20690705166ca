// The update scheduler and the check: refresh, automatic updates, the
// announcement bookkeeping and the banners.

#include <QSignalSpy>
#include <QTest>

#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// Starts a fixture with the given tools. Unless told otherwise, automatic updates are off and
// notifications on; other preferences keep the fixture's values.
StoreFixture::Options withTools(std::vector<ManagedTool> tools, bool autoUpdate = false, bool notify = true) {
    StoreFixture::Options options;
    options.tools = std::move(tools);
    options.preferences.autoUpdateIdleTools = autoUpdate;
    options.preferences.notifyOnUpdates = notify;
    return options;
}

// Runs one check and waits for its end.
bool check(StoreFixture& fixture, bool userInitiated) {
    bool done = false;
    fixture.store->checkForUpdatesNow(userInitiated, [&done] { done = true; });
    return fixture.waitFor([&] { return done; });
}

// Stands in for the engine's update. It reports the phase as completed for every tool, then
// returns a receipt that fails only for the id "bad", so failure shows in the receipt and not in
// the progress. It reads the action as an Update without checking, so it suits no other kind.
ActionReceipt succeed(const ToolAction& action, const std::vector<ManagedTool>&, const ProgressHandler& progress) {
    const std::string id = action.as<ToolAction::Update>()->toolId;
    ToolTaskProgress report;
    report.toolId = id;
    report.phase = TaskPhase::completed;
    progress(report);
    return ActionReceipt("install", id, id != "bad", id == "bad" ? "失败" : "完成", Timestamp{});
}

}  // namespace

class UpdateChecksTest : public QObject {
    Q_OBJECT
private slots:
    void intervalHours_data();
    void intervalHours();
    void schedulerLoop();
    void restartCancelsTheWait();
    void autoCheckOffRunsNoLoop();
    void nothingUpdatable();
    void automaticUpdatesSkipRunningTools();
    void everythingUpdatedShowsOnlyTheAutoBanner();
    void announcementsOncePerVersion();
    void notificationsOff();
    void automaticUpdatesTakeTheGuard();
};

void UpdateChecksTest::intervalHours_data() {
    QTest::addColumn<qint64>("configured");
    QTest::addColumn<qint64>("hours");
    // The configured hours are held between 1 and 8760, which is 365 times 24. The upper bound
    // also keeps the conversion to milliseconds from overflowing for huge values.
    QTest::newRow("0") << qint64(0) << qint64(1);
    QTest::newRow("-5") << qint64(-5) << qint64(1);
    QTest::newRow("3") << qint64(3) << qint64(3);
    QTest::newRow("a year") << qint64(8760) << qint64(8760);
    QTest::newRow("huge") << std::numeric_limits<qint64>::max() << qint64(8760);
}

void UpdateChecksTest::intervalHours() {
    QFETCH(qint64, configured);
    QFETCH(qint64, hours);
    QCOMPARE(ToolsHubStore::checkIntervalHours(configured), hours);
    StoreFixture::Options options;
    options.preferences.checkIntervalHours = configured;
    StoreFixture fixture(options);
    fixture.advance(12s);  // the first check
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 1; }));
    // The engine counts a refresh as finished before the store has necessarily dealt with it.
    // Handling the waiting events gives the store its turn to plan the next check.
    QCoreApplication::processEvents();
    // The next one is a full interval after this one finished.
    const auto delays = fixture.scheduler->pendingDelays();
    // Other delays may be pending as well, so the expected one is searched for instead of taken
    // from a fixed position.
    QVERIFY(std::find(delays.begin(), delays.end(), std::chrono::milliseconds(std::chrono::hours(hours))) !=
            delays.end());
}

void UpdateChecksTest::schedulerLoop() {
    StoreFixture::Options options;
    options.preferences.checkIntervalHours = 3;
    StoreFixture fixture(options);
    // One millisecond short of the 12 s start delay nothing may have begun; the next millisecond
    // has to start the refresh.
    fixture.advance(11999ms);
    QCOMPARE(fixture.engine->refreshesStarted(), 0);
    fixture.advance(1ms);
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 1; }));
    QCOMPARE(fixture.engine->refreshScopes(), std::vector<bool>{true});
    // A short real wait lets the store plan its next check. If the fake clock moved first, the
    // three hours would pass before there was a deadline to meet.
    QTest::qWait(10);
    fixture.advance(3h - 1ms);
    QCOMPARE(fixture.engine->refreshesStarted(), 1);
    fixture.advance(1ms);
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 2; }));
}

void UpdateChecksTest::restartCancelsTheWait() {
    StoreFixture fixture;
    fixture.advance(12s);
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 1; }));
    QTest::qWait(10);
    // One hour of the default three has passed, which leaves the old wait two hours to run when
    // the restart comes.
    fixture.advance(1h);
    AppPreferences changed = fixture.store->preferences();
    changed.checkIntervalHours = 5;
    fixture.store->setPreferences(changed);
    fixture.store->restartUpdateScheduler();
    // A restart waits the full 12 s again instead of checking at once, so 11 s later there is
    // still just the first refresh.
    fixture.advance(11s);
    QTest::qWait(20);
    QCOMPARE(fixture.engine->refreshesStarted(), 1);
    fixture.advance(1s);  // 12 s after the restart
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesFinished() == 2; }));
    QTest::qWait(10);
    // Three hours go past the old deadline but stay short of the new five-hour interval, so a
    // third refresh could only come from a wait that was not cancelled.
    fixture.advance(3h);  // the old deadline (2 h) passes: nothing
    QTest::qWait(20);
    QCOMPARE(fixture.engine->refreshesStarted(), 2);
}

void UpdateChecksTest::autoCheckOffRunsNoLoop() {
    StoreFixture::Options options;
    options.preferences.autoCheckUpdates = false;
    StoreFixture fixture(options);
    fixture.advance(48h);
    QCOMPARE(fixture.engine->refreshesStarted(), 0);
    // With the setting off there is no task at all, not merely one that does nothing when its time
    // comes.
    QVERIFY(!fixture.store->updateSchedulerTask());
    QVERIFY(check(fixture, true));  // the menu command still checks
    QCOMPARE(fixture.engine->refreshesStarted(), 1);
}

void UpdateChecksTest::nothingUpdatable() {
    StoreFixture fixture(withTools({makeTool("a", "甲", "1.0.0", "1.0.0")}));
    // A scheduled check that finds nothing stays silent and saves nothing. The same result is put
    // in a banner only when the user asked, as the second check shows.
    QVERIFY(check(fixture, false));
    QCOMPARE(fixture.store->bannerMessage(), std::nullopt);
    QVERIFY(fixture.engine->saved().empty());
    QVERIFY(check(fixture, true));
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("所有已安装应用均已是最新版本")));
}

void UpdateChecksTest::automaticUpdatesSkipRunningTools() {
    StoreFixture fixture(withTools(
        {makeTool("idle", "闲着", "1.0.0", "2.0.0"), makeTool("busy", "忙着", "1.0.0", "2.0.0", true)}, true));
    // The last argument of makeTool marks "busy" as running, so of the two outdated tools only
    // "idle" may reach this script.
    fixture.engine->setActionScript(succeed);
    // After the update the idle tool is current.
    int refreshes = 0;
    // The first refresh shows both tools outdated; from the second on "idle" is at 2.0.0. That
    // second refresh is the check's own follow-up after updating.
    fixture.engine->setRefreshScript([&](const AppPreferences&, bool) {
        RefreshSnapshot snapshot;
        ++refreshes;
        snapshot.tools = {makeTool("idle", "闲着", refreshes == 1 ? "1.0.0" : "2.0.0", "2.0.0"),
                          makeTool("busy", "忙着", "1.0.0", "2.0.0", true)};
        return snapshot;
    });
    QSignalSpy banners(fixture.store.get(), &ToolsHubStore::bannerMessageChanged);
    QVERIFY(check(fixture, true));
    QCOMPARE(fixture.engine->executed().size(), 1u);
    QCOMPARE(fixture.engine->executed()[0], ToolAction::update("idle"));
    QVERIFY(fixture.store->activeTasks().empty());  // removed at once
    // The auto banner came first, then the count replaced it.
    QCOMPARE(banners.count(), 2);
    // The count is taken after the follow-up refresh: "idle" is current by then, so only "busy" is
    // left.
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("发现 1 款工具可更新")));
    QCOMPARE(fixture.center->posted.size(), 2u);
    QCOMPARE(fixture.center->posted[0].title, QStringLiteral("已完成后台自动更新"));
    QCOMPARE(fixture.center->posted[0].body, QStringLiteral("已静默更新：闲着（历史版本已自动备份，可随时回滚）"));
    QCOMPARE(fixture.center->posted[1].title, QStringLiteral("忙着 有新版本"));
    // The version is recorded along with the announcement, and later scheduled checks compare
    // against it.
    QCOMPARE(fixture.store->preferences().lastNotifiedVersions.at("busy"), std::string("2.0.0"));
    QCOMPARE(fixture.engine->refreshScopes(), (std::vector<bool>{true, true}));  // the follow-up keeps the scope
}

void UpdateChecksTest::everythingUpdatedShowsOnlyTheAutoBanner() {
    StoreFixture fixture(
        withTools({makeTool("a", "甲", "1.0.0", "2.0.0"), makeTool("bad", "坏", "1.0.0", "2.0.0")}, true));
    fixture.engine->setActionScript(succeed);
    int refreshes = 0;
    // Only "a" moves to 2.0.0 after the first refresh. "bad" stays at 1.0.0, matching the failed
    // receipt from succeed().
    fixture.engine->setRefreshScript([&](const AppPreferences&, bool) {
        RefreshSnapshot snapshot;
        ++refreshes;
        snapshot.tools = {makeTool("a", "甲", refreshes == 1 ? "1.0.0" : "2.0.0", "2.0.0"),
                          makeTool("bad", "坏", "1.0.0", "2.0.0")};
        return snapshot;
    });
    QVERIFY(check(fixture, false));
    QCOMPARE(fixture.engine->executed().size(), 2u);
    // The failed one is not reported, stays updatable and is announced.
    QCOMPARE(fixture.center->posted.back().title, QStringLiteral("坏 有新版本"));
    // "bad" can still be updated, yet no count replaces this banner, because the check was not
    // started by the user. In the test before, a user's check did replace it.
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("已自动更新：甲")));
}

void UpdateChecksTest::announcementsOncePerVersion() {
    std::vector<ManagedTool> tools{makeTool("a", "甲", "1.0.0", "2.0.0"), makeTool("A", "大甲", "1.0.0", "2.0.0")};
    StoreFixture fixture(withTools(tools));
    QVERIFY(check(fixture, false));
    QCOMPARE(fixture.center->posted.size(), 1u);
    // Two new versions make one combined notification with a count; a single one is announced by
    // the tool's name.
    QCOMPARE(fixture.center->posted[0].title, QStringLiteral("发现 2 款工具可更新"));
    QCOMPARE(fixture.engine->saved().size(), 1u);
    QCOMPARE(fixture.engine->saved()[0].lastNotifiedVersions.size(), 2u);  // ids differing in case stay apart
    // Scheduled again, same versions: nothing posted, nothing written.
    QVERIFY(check(fixture, false));
    QCOMPARE(fixture.center->posted.size(), 1u);
    QCOMPARE(fixture.engine->saved().size(), 1u);
    // User-initiated: posted and written again.
    QVERIFY(check(fixture, true));
    QCOMPARE(fixture.center->posted.size(), 2u);
    QCOMPARE(fixture.engine->saved().size(), 2u);
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("发现 2 款工具可更新")));
    // A new version is announced by the next scheduled check.
    fixture.engine->setTools({makeTool("a", "甲", "1.0.0", "2.1.0"), makeTool("A", "大甲", "1.0.0", "2.0.0")});
    QVERIFY(check(fixture, false));
    QCOMPARE(fixture.center->posted.size(), 3u);
    // "A" is still at 2.0.0, which was announced before, so the title names the one tool that
    // moved to 2.1.0 instead of counting two.
    QCOMPARE(fixture.center->posted.back().title, QStringLiteral("甲 有新版本"));
}

void UpdateChecksTest::notificationsOff() {
    StoreFixture fixture(withTools({makeTool("a", "甲", "1.0.0", "2.0.0")}, false, false));
    QVERIFY(check(fixture, true));
    QVERIFY(fixture.center->posted.empty());
    // Nothing was announced, so no version is marked as announced either. The banner does not
    // depend on this setting and still appears.
    QVERIFY(fixture.store->preferences().lastNotifiedVersions.empty());
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("发现 1 款工具可更新")));
}

void UpdateChecksTest::automaticUpdatesTakeTheGuard() {
    StoreFixture fixture(withTools({makeTool("a", "甲", "1.0.0", "2.0.0")}, true));
    QVERIFY(fixture.loadTools());
    // The latch keeps the update inside the engine until release(), so it is still running for the
    // whole of the check below.
    auto latch = fixture.engine->holdActions();
    fixture.store->perform(ToolAction::update("a"));
    // The manual update must have reached the engine before the check starts. Otherwise the check
    // might be the one to update "a", and a total of 1 would prove nothing.
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    bool done = false;
    fixture.store->checkForUpdatesNow(false, [&] { done = true; });
    QVERIFY(fixture.waitFor([&] { return done; }));
    QCOMPARE(fixture.engine->executed().size(), 1u);  // the check did not start a second install
    latch->release();
    // The held action is let go and waited for, so it is no longer running when the fixture is
    // destroyed.
    QVERIFY(fixture.waitFor([&] { return fixture.store->runningActionCount() == 0; }));
}

QTEST_MAIN(UpdateChecksTest)
#include "update_checks_test.moc"
