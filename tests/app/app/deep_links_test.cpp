// Deep-link routing: what each command selects, refreshes and starts, the
// confirmations links need (and notification links skip), early links and
// the URL queue before the windows are wired.

#include <QSignalSpy>
#include <QTest>

#include "app/app/app_delegate.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

// The five tools cover the states the links tell apart: board is installed with a newer release,
// clip is installed, current and running, fresh has a release but no installed version, proj has a
// local source and no release, and none has neither. The routing rows depend on this mix, so
// changing a version here changes which action a link may start.
std::vector<ManagedTool> catalog() {
    return {makeTool("board", "画板", "1.0.0", "1.2.0", false, "com.example.Board", false, "Board"),
            makeTool("clip", "剪贴", "2.0.0", "2.0.0", true), makeTool("fresh", "新品", std::nullopt, "1.0.0"),
            makeTool("proj", "项目", std::nullopt, "", false, "", true), makeTool("none", "无源", std::nullopt, "")};
}

// Routes one link and lets its task run to the end.
void route(StoreFixture& fixture, const QString& url, bool fromNotification = false) {
    // The first pause gives the link's task time to begin. Without it the wait for isRefreshing()
    // could pass at once, before a refresh has even started. The second pause lets the steps that
    // follow a refresh, such as the lookup and the selection, finish before the caller checks
    // them.
    fixture.store->handleDeepLink(url, fromNotification);
    QTest::qWait(30);
    fixture.waitFor([&] { return !fixture.store->isRefreshing(); });
    QTest::qWait(30);
}

// Turns an executed action into the text used in the action column, for example "update:board".
// Kinds that no row expects collapse to "other", so an unexpected action still differs from every
// expected value and fails the comparison.
QString actionName(const ToolAction& action) {
    if (action.as<ToolAction::Install>())
        return "install:" + QString::fromStdString(action.as<ToolAction::Install>()->toolId);
    if (action.as<ToolAction::Update>())
        return "update:" + QString::fromStdString(action.as<ToolAction::Update>()->toolId);
    if (action.as<ToolAction::DevBuildAndInstall>())
        return "build:" + QString::fromStdString(action.as<ToolAction::DevBuildAndInstall>()->toolId);
    if (action.as<ToolAction::UpdateAll>()) return "updateAll";
    return "other";
}

}  // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Every test builds its own objects, so none depends on what another left
// behind.
class DeepLinksTest : public QObject {
    Q_OBJECT
private slots:
    void routing_data();
    void routing();
    void matchTool();
    void foreignLinksDoNothing();
    void emptyListRefreshesFirst();
    void earlyLinkWaitsForTheRunningRefresh();
    void notificationClickRoutesWithoutAsking();
    void delegateQueuesUntilWired();
};

// url, confirmation answer, from a notification; then: destination, selection,
// action started, banner, questions asked.
void DeepLinksTest::routing_data() {
    // The values streamed into each row must follow this column order and these exact types, and
    // QFETCH looks the columns up by the same names.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("fromNotification");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("banner");
    QTest::addColumn<int>("questions");
    // The confirmation answer is false here, yet the tool is selected and no question is counted:
    // merely showing a tool needs no consent.
    QTest::newRow("open by id in capitals") << "orvane-tools://open?tool=BOARD" << false << false << "all"
                                            << "board"
                                            << ""
                                            << "" << 0;
    QTest::newRow("open by bundle id") << "orvane-tools://tool/com.example.board" << false << false << "all"
                                       << "board"
                                       << ""
                                       << "" << 0;
    // The query is the percent-encoded form of clip's Chinese name, so this row covers decoding as
    // well as matching by name.
    QTest::newRow("open by Chinese name") << "orvane-tools://show?tool=%E5%89%AA%E8%B4%B4" << false << false << "all"
                                          << "clip"
                                          << ""
                                          << "" << 0;
    // Nothing matches, so the storage page and the proj selection set up by routing() stay as they
    // were. The main window is still opened once.
    QTest::newRow("open unknown") << "orvane-tools://open?tool=nope" << false << false << "storage"
                                  << "proj"
                                  << ""
                                  << "" << 0;
    QTest::newRow("update, confirmed") << "orvane-tools://update?tool=board" << true << false << "all"
                                       << "board"
                                       << "update:board"
                                       << "" << 1;
    // Refusing stops the update but not the navigation: board is selected and the page changes
    // whatever the answer.
    QTest::newRow("update, cancelled") << "orvane-tools://update?tool=board" << false << false << "all"
                                       << "board"
                                       << ""
                                       << "" << 1;
    // The prepared answer is a refusal, yet the update starts and no question is counted. That
    // shows the answer is not consulted for a notification link, rather than happening to be
    // positive.
    QTest::newRow("update, from a notification") << "orvane-tools://update?tool=board" << false << true << "all"
                                                 << "board"
                                                 << "update:board"
                                                 << "" << 0;
    // The tool is named in the path here instead of the query, and both forms are accepted. With
    // 2.0.0 installed and 2.0.0 latest there is nothing to confirm, so a banner replaces the
    // question.
    QTest::newRow("update, current") << "orvane-tools://update/clip" << false << false << "all"
                                     << "clip"
                                     << ""
                                     << "剪贴 已是最新版本" << 0;
    QTest::newRow("update, not installed") << "orvane-tools://update/fresh" << false << false << "all"
                                           << "fresh"
                                           << ""
                                           << "新品 已是最新版本" << 0;
    // Install picks its action from the tool's state. fresh has release 1.0.0 and is fetched,
    // while proj in the next row has no release but a local source and is built instead. Both ask
    // one question first.
    QTest::newRow("install remote, confirmed") << "orvane-tools://install?tool=fresh" << true << false << "all"
                                               << "fresh"
                                               << "install:fresh"
                                               << "" << 1;
    QTest::newRow("install builds locally") << "orvane-tools://install?tool=proj" << true << false << "all"
                                            << "proj"
                                            << "build:proj"
                                            << "" << 1;
    // Although the answer would be yes, an installed tool gets no question and no action even when
    // an update exists: board is at 1.0.0 with 1.2.0 available, and the link merely selects it.
    QTest::newRow("install, installed") << "orvane-tools://install?tool=board" << true << false << "all"
                                        << "board"
                                        << ""
                                        << "" << 0;
    QTest::newRow("install, no way") << "orvane-tools://install?tool=none" << true << false << "all"
                                     << "none"
                                     << ""
                                     << "" << 0;
    // The tool in the from parameter is not selected: proj stays selected, and the link just moves
    // to the full list.
    QTest::newRow("discover") << "orvane-tools://discover?from=board" << false << false << "all"
                              << "proj"
                              << ""
                              << "" << 0;
    QTest::newRow("update all, confirmed") << "orvane-tools://update-all" << true << false << "updates"
                                           << "proj"
                                           << "updateAll"
                                           << "" << 1;
    // This spelling without the hyphen reaches the same command as update-all. As with a single
    // tool, cancelling keeps the page change, here to updates.
    QTest::newRow("update all, cancelled") << "orvane-tools://updateall" << false << false << "updates"
                                           << "proj"
                                           << ""
                                           << "" << 1;
    QTest::newRow("running") << "orvane-tools://running" << false << false << "running"
                             << "proj"
                             << ""
                             << "" << 0;
}

void DeepLinksTest::routing() {
    QFETCH(QString, url);
    QFETCH(bool, accept);
    QFETCH(bool, fromNotification);
    QFETCH(QString, destination);
    QFETCH(QString, selected);
    QFETCH(QString, action);
    QFETCH(QString, banner);
    QFETCH(int, questions);
    StoreFixture fixture({.tools = catalog()});
    ToolsHubStore& store = *fixture.store;
    // The list is loaded beforehand so that a link finds its tool without a refresh of its own.
    // emptyListRefreshesFirst covers the other path.
    QVERIFY(fixture.loadTools());
    // Most rows expect a page other than storage, and most tool links a selection other than proj,
    // so an untouched value is easy to tell from one the link set.
    store.setSelectedDestination(SidebarDestination::storage());
    store.setSelectedToolId("proj");
    int opened = 0;
    store.setOpenMainWindowAction([&] { ++opened; });
    fixture.panels->confirmAnswers = {accept};
    route(fixture, url, fromNotification);

    QCOMPARE(opened, 1);
    const std::map<QString, SidebarDestination> destinations{{"all", SidebarDestination::all()},
                                                             {"storage", SidebarDestination::storage()},
                                                             {"updates", SidebarDestination::updates()},
                                                             {"running", SidebarDestination::running()}};
    QVERIFY(store.selectedDestination() == destinations.at(destination));
    QCOMPARE(QString::fromStdString(store.selectedToolId().value_or("")), selected);
    QCOMPARE(int(fixture.panels->questions.size()), questions);
    if (questions) QVERIFY(!fixture.panels->questions[0].text.isEmpty());
    // A row that expects an action waits for the engine to record it, and a row that expects none
    // passes at once. The short pause afterwards gives an unwanted action time to show up before
    // the list is read.
    QVERIFY(fixture.waitFor([&] { return action.isEmpty() || !fixture.engine->executed().empty(); }));
    QTest::qWait(20);
    const auto executed = fixture.engine->executed();
    QCOMPARE(executed.empty() ? QString() : actionName(executed.front()), action);
    // An empty banner column means the banner is not checked, not that there must be none. Rows
    // that start an action may show one when its receipt arrives.
    if (!banner.isEmpty()) QCOMPARE(store.bannerMessage().value_or(""), banner);
}

void DeepLinksTest::matchTool() {
    StoreFixture fixture({.tools = catalog()});
    QVERIFY(fixture.loadTools());
    struct Case {
        std::string query;
        std::optional<std::string> id;
    };
    // Case is ignored for ids and bundle ids, but the whole text must match: a leading space or
    // the prefix "boar" finds nothing.
    for (const Case& c : std::vector<Case>{{"board", "board"},
                                           {"COM.EXAMPLE.BOARD", "board"},
                                           {"BOARD", "board"},
                                           {"画板", "board"},
                                           {" board", std::nullopt},
                                           {"boar", std::nullopt}}) {
        const auto match = fixture.store->matchTool(c.query);
        QCOMPARE(match ? std::optional<std::string>(match->id) : std::nullopt, c.id);
    }
}

void DeepLinksTest::foreignLinksDoNothing() {
    StoreFixture fixture({.tools = catalog()});
    int opened = 0;
    fixture.store->setOpenMainWindowAction([&] { ++opened; });
    // Each link fails for a different reason: a foreign scheme, an unknown command, and a
    // percent-encoded byte that is not valid UTF-8. The tools are left unloaded on purpose,
    // because a link that was accepted would then start a refresh and show up in the count below.
    for (const QString url : {"https://open?tool=board", "orvane-tools://settings", "orvane-tools://open?tool=%FF"}) {
        route(fixture, url);
    }
    QCOMPARE(opened, 0);
    QCOMPARE(fixture.engine->refreshesStarted(), 0);
}

void DeepLinksTest::emptyListRefreshesFirst() {
    StoreFixture fixture({.tools = catalog()});
    fixture.panels->confirmAnswers = {true};
    route(fixture, "orvane-tools://update?tool=board");
    QVERIFY(fixture.waitFor([&] { return !fixture.engine->executed().empty(); }));
    // Two remote refreshes one after the other, then the lookup.
    const auto scopes = fixture.engine->refreshScopes();
    // The update is followed by a refresh of its own, which may already be recorded here, so only
    // the first two scopes are compared. In these lists true stands for a remote refresh.
    QVERIFY(scopes.size() >= 2);
    QCOMPARE(std::vector<bool>(scopes.begin(), scopes.begin() + 2), (std::vector<bool>{true, true}));
    QCOMPARE(fixture.store->selectedToolId(), std::optional<std::string>("board"));
}

// A link arriving during the first (local) refresh after launch matches once
// that refresh and its own remote one are done.
void DeepLinksTest::earlyLinkWaitsForTheRunningRefresh() {
    StoreFixture fixture({.tools = catalog()});
    auto latch = fixture.engine->holdRefreshes();
    bool firstDone = false;
    fixture.store->refresh(false, [&] { firstDone = true; });
    // The link must arrive while the engine is inside the first refresh. Waiting for the start
    // makes that certain instead of a matter of timing.
    QVERIFY(fixture.waitFor([&] { return fixture.engine->refreshesStarted() == 1; }));
    fixture.store->handleDeepLink("orvane-tools://open?tool=clip");
    QTest::qWait(20);
    // Holding is switched off before the latch opens, so the link's own refresh, which starts
    // after the first, is not held in turn.
    fixture.engine->stopHoldingRefreshes();
    latch->release();
    QVERIFY(fixture.waitFor([&] { return fixture.store->selectedToolId() == std::optional<std::string>("clip"); }));
    QVERIFY(firstDone);
    QCOMPARE(fixture.engine->refreshScopes(), (std::vector<bool>{false, true}));
}

void DeepLinksTest::notificationClickRoutesWithoutAsking() {
    StoreFixture fixture({.tools = catalog()});
    QVERIFY(fixture.loadTools());
    // No confirmation answer is prepared, and the empty question list below shows that none was
    // needed. The click goes through the notification center, so the connection from there to the
    // store is tested too.
    fixture.center->click("orvane-tools://update-all");
    QVERIFY(fixture.waitFor([&] { return !fixture.engine->executed().empty(); }));
    QCOMPARE(actionName(fixture.engine->executed().front()), QStringLiteral("updateAll"));
    QVERIFY(fixture.panels->questions.empty());
    QVERIFY(fixture.store->selectedDestination() == SidebarDestination::updates());
}

void DeepLinksTest::delegateQueuesUntilWired() {
    AppDelegate delegate;
    QSignalSpy waiting(&delegate, &AppDelegate::urlsWaiting);
    QStringList urls;
    // More links than the queue can hold, numbered so that both the order and the point where the
    // queue stops accepting can be checked.
    for (int i = 0; i < 70; ++i) urls << QStringLiteral("orvane-tools://open?tool=t%1").arg(i);
    delegate.openURLs({QStringLiteral("https://example.com")});
    QCOMPARE(waiting.count(), 0);  // other schemes are dropped
    delegate.openURLs(urls);
    // One signal is sent for the whole batch, not one for each link.
    QCOMPARE(waiting.count(), 1);
    QCOMPARE(delegate.queued().size(), AppDelegate::kMaxQueued);
    QStringList handled;
    // Setting the handler delivers the waiting links inside this call, which is why the next line
    // can check them without running the event loop. The earliest links are the ones kept, and
    // those beyond the limit are gone.
    delegate.setOnOpenURLs([&](const QStringList& batch) { handled << batch; });
    QCOMPARE(handled, urls.mid(0, AppDelegate::kMaxQueued));  // in order
    QVERIFY(delegate.queued().isEmpty());
    // With a handler set, links go straight to it. The scheme is compared without regard to case,
    // and the text is passed on unchanged.
    delegate.openURLs({QStringLiteral("ORVANE-TOOLS://running")});
    QCOMPARE(handled.last(), QStringLiteral("ORVANE-TOOLS://running"));
}

// The moc include below is needed because a class with Q_OBJECT is declared in a source file
// rather than in a header.
QTEST_MAIN(DeepLinksTest)
#include "deep_links_test.moc"
