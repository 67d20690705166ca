#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <algorithm>

#include "app/command_palette/command_palette_view.hpp"
#include "app/components/symbol_label.hpp"
#include "app/components/tool_builders.hpp"
#include "app/main_window/banner_view.hpp"
#include "app/main_window/empty_state_view.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/main_window/sidebar_view.hpp"
#include "app/main_window/storage_pages.hpp"
#include "app/main_window/tool_detail_view.hpp"
#include "app/main_window/tool_list_pane.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using orvane::testing::StoreFixture;

namespace {

// Developer mode goes in through the stored preferences, so the store starts with it instead of
// being toggled later.
StoreFixture::Options withTools(std::vector<ManagedTool> tools, bool developerMode = false) {
    StoreFixture::Options o;
    o.tools = std::move(tools);
    o.preferences.developerModeEnabled = developerMode;
    return o;
}

// Needs a tool with a manifest, since the release is put into its stable channel. The install
// record is replaced as a whole, and the new one is not running. With 1.0 installed and 1.1 in the
// channel the tool counts as having an update.
ManagedTool withUpdate(ManagedTool tool, const std::string& installed, const std::string& available) {
    tool.manifest->channels["stable"] = release(available);
    tool.installed = installedApp(tool.bundleId, installed);
    return tool;
}

// Creative ×2 (one running, one with an update), capture ×1 not installed, a
// local-only project (developer, no manifest).
std::vector<ManagedTool> mixedTools() {
    // The order is relied on by index: tests stop the running tool as element 0 and remove the one
    // with an update as element 1.
    ManagedTool a = catalogTool("pintra", "Pintra画板", "Pintra", ToolCategory::creative);
    a.installed = installedApp(a.bundleId, "2.0", true, 501);
    ManagedTool b = withUpdate(catalogTool("brush", "画笔", "Brush", ToolCategory::creative), "1.0", "1.1");
    ManagedTool c = catalogTool("snap", "截图", "Snap", ToolCategory::capture);
    ManagedTool d = localOnlyTool("devtool");
    return {a, b, c, d};
}

// Flattens a row to one string so that a whole sidebar can be compared as a list. Headers start
// with "# "; other rows read like "全部工具 square.grid.2x2 4". A missing badge and a badge of 0 look
// the same, as neither is printed.
QString rowKey(const SidebarRow& r) {
    if (r.isHeader) return QStringLiteral("# ") + r.text;
    return r.text + QStringLiteral(" ") + r.symbol +
           (r.badge && *r.badge >= 1 ? QStringLiteral(" ") + QString::number(*r.badge) : QString());
}

QStringList sidebarKeys(const ToolsHubStore& store) {
    QStringList out;
    for (const SidebarRow& r : sidebarRows(store)) out << rowKey(r);
    return out;
}

// True when the widget would be visible with its window, so a hidden parent counts as hidden while
// an unshown window does not. A null pointer gives false, so a failed lookup can be passed in.
bool shown(QWidget* w) { return w && w->isVisibleTo(w->window()); }

AuditEntry auditEntry(int n, bool ok) {
    AuditEntry e;
    e.id = "e" + std::to_string(n);
    e.action = "install";
    e.summary = "条目 " + std::to_string(n);
    e.succeeded = ok;
    // One second apart, so a larger n means a later entry.
    e.timestamp = Timestamp(std::chrono::seconds(1'766'000'000 + n));
    return e;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void sidebarRowsAndBadges_data() {
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("rows");
        // Before loading, the fixed rows are all there without badges, and the category header has
        // no rows under it.
        QTest::newRow("nothing loaded") << false << false
                                        << QStringList{"# 总览",
                                                       "全部工具 square.grid.2x2",
                                                       "运行中 play.circle.fill",
                                                       "已安装 checkmark.circle",
                                                       "可更新 arrow.down.circle",
                                                       "# 分类",
                                                       "# 维护",
                                                       "存储与日志 internaldrive"};
        // Four tools, of which Pintra runs, Pintra and Brush are installed, and Brush has an
        // update. The project without a manifest still gets a category and is counted under 开发辅助.
        QTest::newRow("tools, developer mode off") << false << true
                                                   << QStringList{"# 总览",
                                                                  "全部工具 square.grid.2x2 4",
                                                                  "运行中 play.circle.fill 1",
                                                                  "已安装 checkmark.circle 2",
                                                                  "可更新 arrow.down.circle 1",
                                                                  "# 分类",
                                                                  "画板与创作 paintbrush.pointed 2",
                                                                  "截图套件 viewfinder 1",
                                                                  "开发辅助 hammer 1",
                                                                  "# 维护",
                                                                  "存储与日志 internaldrive"};
        // Differs from the case above by one row: the local workspace, placed after the updates
        // and counting the one tool with a project.
        QTest::newRow("tools, developer mode on") << true << true
                                                  << QStringList{"# 总览",
                                                                 "全部工具 square.grid.2x2 4",
                                                                 "运行中 play.circle.fill 1",
                                                                 "已安装 checkmark.circle 2",
                                                                 "可更新 arrow.down.circle 1",
                                                                 "本地工作区 hammer 1",
                                                                 "# 分类",
                                                                 "画板与创作 paintbrush.pointed 2",
                                                                 "截图套件 viewfinder 1",
                                                                 "开发辅助 hammer 1",
                                                                 "# 维护",
                                                                 "存储与日志 internaldrive"};
    }
    void sidebarRowsAndBadges() {
        QFETCH(bool, developer);
        QFETCH(bool, loaded);
        QFETCH(QStringList, rows);
        StoreFixture f(withTools(mixedTools(), developer));
        // The tools sit in the fixture either way but reach the store only through this call,
        // which is what separates the first case from the others.
        if (loaded) QVERIFY(f.loadTools());
        QCOMPARE(sidebarKeys(*f.store), rows);
    }

    void workspaceRowFollowsDeveloperMode() {
        StoreFixture f(withTools(mixedTools(), true));
        QVERIFY(f.loadTools());
        SidebarView sidebar(*f.store);
        // Looks the row up again on each call, because toggling changes the row numbers. A
        // negative row means the destination is absent.
        const auto hasWorkspace = [&] { return sidebar.sidebarModel()->rowOf(SidebarDestination::workspace()) >= 0; };
        QVERIFY(hasWorkspace());
        f.store->toggleDeveloperMode();
        // Checked without waiting: the model has to follow the store within the toggle call.
        QVERIFY(!hasWorkspace());
        f.store->toggleDeveloperMode();
        QVERIFY(hasWorkspace());
    }

    void sidebarSelectionIsTheStoreDestination() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        SidebarView sidebar(*f.store);
        sidebar.resize(215, 600);
        sidebar.show();
        // Looked up by destination, since the row number depends on how many categories the tools
        // bring in.
        const int storageRow = sidebar.sidebarModel()->rowOf(SidebarDestination::storage());
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                          sidebar.visualRect(sidebar.model()->index(storageRow, 0)).center());
        QVERIFY(f.store->selectedDestination() == SidebarDestination::storage());
        // A header takes no selection.
        QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {},
                          sidebar.visualRect(sidebar.model()->index(0, 0)).center());
        QVERIFY(f.store->selectedDestination() == SidebarDestination::storage());
        // The other direction: a change in the store has to move the highlighted row without a
        // click.
        f.store->setSelectedDestination(SidebarDestination::category(ToolCategory::capture));
        QCOMPARE(sidebar.currentIndex().row(),
                 sidebar.sidebarModel()->rowOf(SidebarDestination::category(ToolCategory::capture)));
    }

    void toolbarItemsByDestination_data() {
        QTest::addColumn<int>("destination");  // 0 all, 1 running
        QTest::addColumn<bool>("anyRunning");
        QTest::addColumn<bool>("quitAllShown");
        // The button needs both conditions, the running destination and a running tool; the next
        // two rows each take one away.
        QTest::newRow("running, something runs") << 1 << true << true;
        QTest::newRow("running, nothing runs") << 1 << false << false;
        QTest::newRow("all, something runs") << 0 << true << false;
    }
    void toolbarItemsByDestination() {
        QFETCH(int, destination);
        QFETCH(bool, anyRunning);
        QFETCH(bool, quitAllShown);
        auto tools = mixedTools();
        // Stops the one running tool but leaves it installed, so only the running count changes.
        if (!anyRunning) tools[0].installed->isRunning = false;
        StoreFixture f(withTools(tools));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        f.store->setSelectedDestination(destination == 1 ? SidebarDestination::running() : SidebarDestination::all());
        // findChild also finds hidden widgets, so the pointer is valid in the cases where the
        // button must not show.
        auto* quitAll = window.findChild<QPushButton*>("quitAllButton");
        // The toolbar lays its items out on the next turn of the event loop.
        QTRY_COMPARE(shown(quitAll), quitAllShown);
        if (quitAllShown) QCOMPARE(quitAll->text(), QStringLiteral("全部关闭 (1)"));
        auto* updateAll = window.findChild<QPushButton*>("updateAllButton");
        QTRY_VERIFY(shown(updateAll));
        QCOMPARE(updateAll->text(), QStringLiteral("全部更新 (1)"));
        auto* palette = window.findChild<QPushButton*>("paletteButton");
        QCOMPARE(palette->text(), QStringLiteral("命令面板"));
        QCOMPARE(palette->toolTip(), QStringLiteral("打开命令面板 (⌘K)"));
        auto* refresh = window.findChild<QPushButton*>("refreshButton");
        QCOMPARE(refresh->text(), QStringLiteral("刷新"));
        QCOMPARE(refresh->toolTip(), QStringLiteral("重新扫描本机应用与远程软件源 (⌘R)"));
        QVERIFY(quitAll->toolTip().isEmpty());
        QVERIFY(updateAll->toolTip().isEmpty());
    }

    void toolbarActionsCallTheStore() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        // The quit-all button is offered under this destination only, so it is selected, and the
        // button awaited, before the click.
        f.store->setSelectedDestination(SidebarDestination::running());
        QTRY_VERIFY(shown(window.findChild<QPushButton*>("quitAllButton")));
        QTest::mouseClick(window.findChild<QPushButton*>("quitAllButton"), Qt::LeftButton);
        // Quitting reaches the engine within the click, while the update below is polled for
        // because it starts asynchronously.
        QCOMPARE(f.engine->terminated(), (std::vector<std::string>{"pintra"}));
        QTest::mouseClick(window.findChild<QPushButton*>("updateAllButton"), Qt::LeftButton);
        QTRY_COMPARE(f.engine->executed().size(), std::size_t(1));
        QCOMPARE(f.engine->executed().front(), ToolAction::updateAll());
        // Serves as an offset into the list of refresh scopes, so the refresh done by loadTools()
        // cannot satisfy the check.
        const int before = f.engine->refreshesStarted();
        QTest::mouseClick(window.findChild<QPushButton*>("refreshButton"), Qt::LeftButton);
        // A remote refresh, after (or besides) the update's local follow-up.
        QTRY_VERIFY([&] {
            const auto scopes = f.engine->refreshScopes();
            // A scope of true marks a remote refresh. The position is left open because the update
            // may add a local refresh before or after it.
            return std::find(scopes.begin() + before, scopes.end(), true) != scopes.end();
        }());
    }

    void updateAllHiddenWithoutUpdates() {
        auto tools = mixedTools();
        // Removes Brush, the one tool with a newer release.
        tools.erase(tools.begin() + 1);
        StoreFixture f(withTools(tools));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        // The toolbar lays out on a later turn of the event loop, so an immediate check would pass
        // even for a button about to appear.
        QTest::qWait(20);
        QVERIFY(!shown(window.findChild<QPushButton*>("updateAllButton")));
    }

    void searchFieldIsBoundBothWays() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        auto* search = window.findChild<QLineEdit*>("searchField");
        QCOMPARE(search->placeholderText(), QStringLiteral("搜索中文名、英文名或 Bundle ID"));
        QTest::keyClicks(search, QStringLiteral("snap"));
        // Typing reaches the store on each key, with no Return needed.
        QCOMPARE(f.store->searchText(), QStringLiteral("snap"));
        auto* list = window.findChild<QListView*>("toolList");
        QCOMPARE(list->model()->rowCount(), 1);
        f.store->setSearchText(QStringLiteral("画"));
        QCOMPARE(search->text(), QStringLiteral("画"));
        // Pintra画板 and 画笔 both contain the character; 截图 and the local project do not.
        QCOMPARE(list->model()->rowCount(), 2);
    }

    void columnsFollowTheDestination() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        auto* middle = window.findChild<QStackedWidget*>("middleColumn");
        auto* detail = window.findChild<QStackedWidget*>("detailColumn");
        // Pages are told apart by object name, because the columns are stacks that swap their
        // current widget.
        QCOMPARE(middle->currentWidget()->objectName(), QStringLiteral("toolListPane"));
        QCOMPARE(detail->currentWidget()->objectName(), QStringLiteral("toolDetail"));
        QCOMPARE(middle->minimumWidth(), 280);
        QCOMPARE(middle->maximumWidth(), 400);
        f.store->setSelectedDestination(SidebarDestination::storage());
        QCOMPARE(middle->currentWidget()->objectName(), QStringLiteral("auditLogView"));
        QCOMPARE(detail->currentWidget()->objectName(), QStringLiteral("storageOverview"));
        // The narrowest width changes with the page, from 280 for the tool list to 320 for the
        // audit log.
        QCOMPARE(middle->minimumWidth(), 320);
        // Going back must restore the list page, not just leave the storage page.
        f.store->setSelectedDestination(SidebarDestination::installed());
        QCOMPARE(middle->currentWidget()->objectName(), QStringLiteral("toolListPane"));
        QCOMPARE(window.findChild<QWidget*>("mainSplitView")->minimumSize(), QSize(920, 600));
        auto* sidebar = window.findChild<QWidget*>("sidebar");
        QCOMPARE(sidebar->minimumWidth(), 190);
        QCOMPARE(sidebar->maximumWidth(), 260);
    }

    void emptyStoreShowsPlaceholdersAndLoadsOnFirstShow() {
        StoreFixture f;
        MainWindow window(*f.store, f.panels.get());
        // Building the window must not refresh; the first show does.
        QCOMPARE(f.engine->refreshesStarted(), 0);
        window.show();
        QTRY_COMPARE(f.engine->refreshesStarted(), 1);
        // Exactly one refresh, and a remote one.
        QCOMPARE(f.engine->refreshScopes(), std::vector<bool>{true});
        auto* pane = window.findChild<QStackedWidget*>("toolListPane");
        // The cast gives null for any other page, so it also checks which page is current.
        auto* empty = qobject_cast<EmptyStateView*>(pane->currentWidget());
        QVERIFY(empty);
        QCOMPARE(empty->title(), QStringLiteral("无匹配工具"));
        QCOMPARE(empty->description(), QStringLiteral("请调整搜索关键词或切换左侧分类"));
        auto* placeholder =
            qobject_cast<EmptyStateView*>(window.findChild<QStackedWidget*>("detailColumn")->currentWidget());
        QVERIFY(placeholder);
        QCOMPARE(placeholder->title(), QStringLiteral("选择一款工具"));
        QCOMPARE(placeholder->symbolName(), QStringLiteral("square.grid.2x2"));
    }

    void showingWithToolsLoadsNothing() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        // Loading the tools has already started a refresh, so the test compares with this count
        // and not with 0.
        const int before = f.engine->refreshesStarted();
        MainWindow window(*f.store, f.panels.get());
        window.show();
        // Gives a load queued by the show time to start, since its absence cannot be waited for.
        QTest::qWait(20);
        QCOMPARE(f.engine->refreshesStarted(), before);
    }

    void rowStateLines_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<bool>("quit");
        QTest::newRow("installed, stopped") << 0 << QStringList{"v2.0"} << false;
        QTest::newRow("installed, running") << 1 << QStringList{"v2.0", "运行中"} << true;
        QTest::newRow("project with branch") << 2 << QStringList{"源码 · feature/x"} << false;
        // The project has no branch at all here, so "main" comes from the row code and not from
        // the builder's default.
        QTest::newRow("project without branch") << 3 << QStringList{"源码 · main"} << false;
        QTest::newRow("neither") << 4 << QStringList{"未安装"} << false;
        // The items keep a fixed order: version, update mark, number of changes.
        QTest::newRow("update and 3 changes") << 5 << QStringList{"v1.0", "有更新", "3 改动"} << false;
        // An installed version replaces the "源码" text even when there is a project, but the
        // project's change count still shows.
        QTest::newRow("installed with dirty project shows version") << 6 << QStringList{"v2.0", "2 改动"} << false;
    }
    void rowStateLines() {
        QFETCH(int, shape);
        QFETCH(QStringList, items);
        QFETCH(bool, quit);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        switch (shape) {
            case 0:
                t.installed = installedApp(t.bundleId, "2.0");
                break;
            case 1:
                t.installed = installedApp(t.bundleId, "2.0", true);
                break;
            case 2:
                t.localProject = project("Pintra", "feature/x");
                break;
            case 3:
                // Passed explicitly, because leaving it out would give the builder's default
                // branch.
                t.localProject = project("Pintra", std::nullopt);
                break;
            case 4:
                break;
            case 5:
                // Comes first because it returns a new copy of the tool; the project is then added
                // to that copy.
                t = withUpdate(t, "1.0", "1.1");
                t.localProject = project("Pintra", "main", 3);
                break;
            case 6:
                t.installed = installedApp(t.bundleId, "2.0");
                t.localProject = project("Pintra", "main", 2);
                break;
        }
        const ToolRowContent c = ToolRowContent::of(t);
        QCOMPARE(c.items(), items);
        QCOMPARE(c.showsQuit, quit);
        // The muted style belongs to "未安装" alone.
        QCOMPARE(c.stateIsTertiary, shape == 4);
    }

    void rowNames_data() {
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("shownZh");
        QTest::addColumn<QString>("shownEn");
        QTest::newRow("different") << "截图"
                                   << "Snap"
                                   << "截图"
                                   << "Snap";
        QTest::newRow("equal ignoring case") << "Snap"
                                             << "SNAP"
                                             << "Snap"
                                             << "";
        QTest::newRow("hostile name stays on one line") << "坏\n名字\r"
                                                        << "Evil\tName"
                                                        << "坏\\x0A名字\\x0D"
                                                        << "Evil Name";
    }
    void rowNames() {
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QFETCH(QString, shownZh);
        QFETCH(QString, shownEn);
        const ToolRowContent c = ToolRowContent::of(catalogTool("x", zh.toStdString(), en.toStdString()));
        QCOMPARE(c.nameZh, shownZh);
        QCOMPARE(c.nameEn, shownEn);
    }

    void rowQuitButtonQuitsWithoutSelecting() {
        auto tools = mixedTools();
        StoreFixture f(withTools(tools));
        QVERIFY(f.loadTools());
        ToolListPane pane(*f.store);
        pane.resize(320, 400);
        pane.show();
        // Row rectangles are needed below, so the pane has to be on screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&pane));
        // Selects another tool beforehand, so a quit click that also selected its row would be
        // noticed.
        f.store->setSelectedToolId(std::string("snap"));
        QListView* list = pane.listView();
        const QModelIndex first = list->model()->index(0, 0);
        QCOMPARE(first.data(ToolListModel::ToolIdRole).toString(), QStringLiteral("pintra"));
        QVERIFY(first.data(ToolListModel::ShowsQuitRole).toBool());
        // The button is not a child widget, so there is nothing to find by name. The delegate
        // gives its rectangle within the row, in the viewport coordinates the click uses.
        const QRect button = pane.delegate()->quitButtonRect(list->visualRect(first), first);
        QVERIFY(button.isValid());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
        QCOMPARE(f.engine->terminated(), (std::vector<std::string>{"pintra"}));
        QCOMPARE(*f.store->selectedToolId(), std::string("snap"));
        // Elsewhere on the row the click selects the tool.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(first).topLeft() + QPoint(60, 10));
        QCOMPARE(*f.store->selectedToolId(), std::string("pintra"));
        // Brush is installed but not running, so its row has no button and the rectangle is
        // invalid.
        QVERIFY(!pane.delegate()
                     ->quitButtonRect(list->visualRect(list->model()->index(1, 0)), list->model()->index(1, 0))
                     .isValid());
    }

    void rowShortensItsStateBeforeDroppingPills_data() {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("paneWidth");  // 0: the list column of the window
        QTest::addColumn<QStringList>("pills");
        QTest::newRow("list at its normal width") << 1020 << 0 << QStringList{"运行中", "有更新", "12 改动"};
        QTest::newRow("list at its smallest") << 920 << 0 << QStringList{"运行中", "有更新", "12 改动"};
        QTest::newRow("narrower than any list column") << 0 << 200 << QStringList{"运行中"};
    }
    void rowShortensItsStateBeforeDroppingPills() {
        QFETCH(int, windowWidth);
        QFETCH(int, paneWidth);
        QFETCH(QStringList, pills);
        ManagedTool t =
            withUpdate(catalogTool("pintra", "Pintra画板", "Pintra"), "2026.10.15-beta.20+build.4711", "2027");
        t.installed->isRunning = true;
        t.localProject = project("Pintra", "main", 12);
        StoreFixture f(withTools({t}));
        QVERIFY(f.loadTools());
        std::unique_ptr<MainWindow> window;
        std::unique_ptr<ToolListPane> alone;
        ToolListPane* pane = nullptr;
        if (windowWidth > 0) {
            window = std::make_unique<MainWindow>(*f.store, f.panels.get());
            window->resize(windowWidth, 660);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            pane = window->splitView()->toolList();
        } else {
            alone = std::make_unique<ToolListPane>(*f.store);
            alone->resize(paneWidth, 300);
            alone->show();
            QVERIFY(QTest::qWaitForWindowExposed(alone.get()));
            pane = alone.get();
        }
        QApplication::processEvents();
        QListView* list = pane->listView();
        const QModelIndex row = list->model()->index(0, 0);
        const QRect rect = list->visualRect(row);
        const auto line = pane->delegate()->stateLine(rect, row);
        QStringList shownPills;
        for (const auto& p : line.pills) shownPills << p.text;
        QCOMPARE(shownPills, pills);
        const QString full = QStringLiteral("v2026.10.15-beta.20+build.4711");
        QVERIFY(line.stateElided);
        QVERIFY(line.state.endsWith(QChar(0x2026)));
        // Nothing overlaps and everything ends before the quit button.
        qreal x = line.rect.left() + line.stateWidth;
        for (const auto& p : line.pills) {
            QVERIFY(p.rect.left() >= x);
            x = p.rect.right();
        }
        QVERIFY(x <= pane->delegate()->quitButtonRect(rect, row).left());
        // The shortened state shows whole in the tooltip.
        const QPoint overState(static_cast<int>(line.rect.left()) + 4, static_cast<int>(line.rect.center().y()));
        QCOMPARE(pane->delegate()->toolTipAt(rect, row, overState), full);
    }

    void listUpdatesRowsInPlace() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        ToolListPane pane(*f.store);
        f.store->setSelectedToolId(std::string("brush"));
        // Attached after the model has been filled, so it counts only what the following update
        // does.
        QSignalSpy resets(pane.model(), &QAbstractItemModel::modelReset);
        // Works on a copy that is handed back through the setter, so the store itself announces
        // the change.
        auto tools = f.store->tools();
        tools[0].installed->isRunning = false;
        f.store->setTools(tools);
        QCOMPARE(resets.count(), 0);
        // The "运行中" item is gone, which shows that the row was updated even though the model was
        // not reset.
        QCOMPARE(pane.model()->index(0, 0).data(ToolListModel::StateItemsRole).toStringList(), QStringList{"v2.0"});
        // A model reset would clear the view's current row, so the selection of Brush in row 1 has
        // to survive.
        QCOMPARE(pane.listView()->currentIndex().row(), 1);
    }

    void auditLogShowsTheNewest40() {
        StoreFixture f;
        AuditLog log;
        // One entry more than the view shows. Entries are expected in log order and not sorted by
        // time: e0 has the earliest timestamp and still leads, while e40 falls off the end. Even
        // numbers succeed and odd ones fail.
        for (int i = 0; i < 41; ++i) log.push_back(auditEntry(i, i % 2 == 0));
        f.store->setAuditLog(log);
        StorageAndAuditView view(*f.store);
        const auto rows = view.findChildren<QWidget*>("auditRow");
        QCOMPARE(rows.size(), 40);
        QCOMPARE(rows.front()->property("entryId").toString(), QStringLiteral("e0"));
        QCOMPARE(rows.back()->property("entryId").toString(), QStringLiteral("e39"));
        auto* meta = rows.front()->findChild<QLabel*>("auditMeta");
        // Only the beginning is compared; the rest of the line is left open.
        QVERIFY(meta->text().startsWith(QStringLiteral("install · ")));
        QCOMPARE(rows.front()->findChild<SymbolLabel*>("auditStatus")->symbolName(),
                 QStringLiteral("checkmark.circle.fill"));
        // Row 1 is an odd entry and therefore a failed one.
        QCOMPARE(rows[1]->findChild<SymbolLabel*>("auditStatus")->symbolName(), QStringLiteral("xmark.circle.fill"));
        QCOMPARE(view.findChild<QLabel*>("auditHeading")->text(), QStringLiteral("操作审计日志"));
        f.store->setAuditLog({});
        // Checked right after the setter, so the old rows must have left the view by then; rows
        // merely scheduled for deletion would still be found.
        QVERIFY(view.findChildren<QWidget*>("auditRow").isEmpty());
        QCOMPARE(view.findChild<QLabel*>("auditEmpty")->text(), QStringLiteral("尚无操作记录"));
    }

    void auditSummaryIsPlainOneLineText() {
        StoreFixture f;
        AuditEntry e = auditEntry(1, true);
        e.summary = "<b>x</b>\n第二行";
        f.store->setAuditLog({e});
        StorageAndAuditView view(*f.store);
        auto* summary = view.findChild<QLabel*>("auditSummary");
        QCOMPARE(summary->textFormat(), Qt::PlainText);
        QCOMPARE(summary->property("fullText").toString(), QStringLiteral("<b>x</b>\\x0A第二行"));
    }

    void storageButtons_data() {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("clearEnabled");
        QTest::addColumn<QString>("total");
        QTest::newRow("no backups") << qint64(0) << false << "0 字节";
        // Sizes use decimal units: 1,500,000 bytes are 1.5 MB, where units of 1024 would give
        // about 1.4.
        QTest::newRow("some backups") << qint64(1'500'000) << true << "1.5 MB";
    }
    void storageButtons() {
        QFETCH(qint64, bytes);
        QFETCH(bool, clearEnabled);
        QFETCH(QString, total);
        StoreFixture f;
        // Sets the total directly, so no tool with backups is needed.
        f.store->setBackupTotalBytes(bytes);
        StorageOverviewDetail page(*f.store);
        page.show();
        QCOMPARE(page.findChild<QLabel*>("storageTitle")->text(), QStringLiteral("存储与软件源维护"));
        QCOMPARE(page.findChild<QLabel*>("backupTotal")->text(), total);
        QCOMPARE(page.findChild<QLabel*>("maxBackups")->text(), QStringLiteral("3 个版本"));
        auto* clear = page.findChild<QPushButton*>("clearBackupsButton");
        auto* exportButton = page.findChild<QPushButton*>("exportCatalogButton");
        QCOMPARE(clear->text(), QStringLiteral("清理全部回滚备份"));
        QCOMPARE(exportButton->text(), QStringLiteral("导出 catalog.json 清单…"));
        QCOMPARE(clear->isEnabled(), clearEnabled);
        // Exporting does not depend on backups, so it stays enabled in the empty case as well.
        QVERIFY(exportButton->isEnabled());
        if (clearEnabled) {
            QTest::mouseClick(clear, Qt::LeftButton);
            QTRY_COMPARE(f.engine->executed().size(), std::size_t(1));
            QCOMPARE(f.engine->executed().front(), ToolAction::clearBackups());
        }
        QTest::mouseClick(exportButton, Qt::LeftButton);
        // The scripted panels record a title when one is opened, which shows that the export got
        // as far as asking for a destination.
        QTRY_COMPARE(f.panels->titles.size(), std::size_t(1));
    }

    void syncWarningsOnlyWhenThereAreSome() {
        StoreFixture f;
        StorageOverviewDetail page(*f.store);
        page.show();
        auto* box = page.findChild<QWidget*>("syncWarningsBox");
        // The box exists from the start and is merely hidden, so the page can be built before any
        // warning arrives.
        QVERIFY(!shown(box));
        f.store->setWarnings({"源 A：连接失败", "源 B：<i>格式</i>错误"});
        QVERIFY(shown(box));
        const auto lines = box->findChildren<QLabel*>("syncWarning");
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0]->text(), QStringLiteral("• 源 A：连接失败"));
        QCOMPARE(lines[1]->text(), QStringLiteral("• 源 B：<i>格式</i>错误"));
        // Warnings can quote text from outside, so tags have to appear as characters.
        QCOMPARE(lines[1]->textFormat(), Qt::PlainText);
    }

    void bannerFollowsTheStore() {
        StoreFixture f;
        MainWindow window(*f.store, f.panels.get());
        window.resize(1000, 700);
        window.show();
        auto* banner = window.findChild<BannerView*>("banner");
        QVERIFY(!banner->isVisible());
        // The second argument marks an error, which selects the triangle symbol; the later call
        // with false gets the check mark.
        f.store->showBanner(QStringLiteral("安装失败：<b>磁盘</b>已满"), true);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->message(), QStringLiteral("安装失败：<b>磁盘</b>已满"));
        QCOMPARE(banner->findChild<QLabel*>("bannerText")->textFormat(), Qt::PlainText);
        QCOMPARE(banner->findChild<SymbolLabel*>("bannerSymbol")->symbolName(),
                 QStringLiteral("exclamationmark.triangle.fill"));
        auto* host = banner->parentWidget();
        // bottom() is the last row inside the banner, so 1 more is subtracted to get the gap. In a
        // host 700 high, a banner whose last row is 683 leaves 700 - 683 - 1 = 16.
        QCOMPARE(host->height() - banner->geometry().bottom() - 1, 16);
        // Replaces the banner while it is still up, so the same widget has to change its symbol
        // and text.
        f.store->showBanner(QStringLiteral("已安装"), false);
        QCOMPARE(banner->findChild<SymbolLabel*>("bannerSymbol")->symbolName(),
                 QStringLiteral("checkmark.circle.fill"));
        // Moves the fixture's clock by the full display time, so the test does not have to wait
        // for it.
        f.advance(ToolsHubStore::kBannerDuration);
        QVERIFY(!banner->isVisible());
    }

    void unusablePreferencesShowUntilASave() {
        StoreFixture::Options options;
        options.preferencesFile = "{ broken";
        StoreFixture f(options);
        MainWindow window(*f.store, f.panels.get());
        window.resize(1000, 700);
        window.show();
        auto* banner = window.findChild<BannerView*>("banner");
        QVERIFY(banner->isVisible());
        QVERIFY(banner->message().startsWith("偏好设置文件无法使用，本次按默认设置运行（文件未作改动）："));
        QVERIFY(banner->isError());
        f.advance(ToolsHubStore::kBannerDuration * 2);
        QVERIFY(banner->isVisible());
        f.store->savePreferences();
        QVERIFY(!banner->isVisible());
    }

    void paletteFollowsTheStoreFlag() {
        StoreFixture f(withTools(mixedTools()));
        QVERIFY(f.loadTools());
        MainWindow window(*f.store, f.panels.get());
        window.show();
        QTest::mouseClick(window.findChild<QPushButton*>("paletteButton"), Qt::LeftButton);
        QVERIFY(f.store->isCommandPalettePresented());
        // Closing deletes the dialog, so a guarded pointer is used to watch it go.
        QPointer<CommandPaletteView> first = window.palette();
        QVERIFY(first);
        QVERIFY(first->isVisible());
        // Blocks input to its own window only, without stopping the event loop that the test
        // depends on.
        QCOMPARE(first->windowModality(), Qt::WindowModal);
        QTest::keyClicks(first->findChild<QLineEdit*>("paletteSearchField"), QStringLiteral("snap"));
        QTest::keyClick(first->findChild<QLineEdit*>("paletteSearchField"), Qt::Key_Escape);
        // Closing from the keyboard has to clear the store's flag, or setting it to true again
        // would be no change and open nothing.
        QVERIFY(!f.store->isCommandPalettePresented());
        QTRY_VERIFY(!first);
        f.store->setIsCommandPalettePresented(true);
        QVERIFY(window.palette());
        // "snap" was typed into the first dialog; the new one must not inherit it.
        QCOMPARE(window.palette()->findChild<QLineEdit*>("paletteSearchField")->text(), QString());
        // Clearing the flag elsewhere (the menu command) closes it too.
        f.store->setIsCommandPalettePresented(false);
        // Deletion may come later than the close, so both a missing dialog and a hidden one are
        // accepted.
        QVERIFY(!window.palette() || !window.palette()->isVisible());
    }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
