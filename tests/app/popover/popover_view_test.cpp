// The popover over a store with the fake engine: groups and header, empty
// states, capsules and footer, what a show starts, and rows whose tool moves
// while their menu is open.

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

#include "app/app/tools_hub_store.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/symbol_label.hpp"
#include "app/popover/menu_bar_popover_view.hpp"
#include "app/popover/popover_chrome.hpp"
#include "app/popover/popover_tool_row.hpp"
#include "app/popover/popover_widgets.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {

// isVisibleTo(root) tells whether a label would show if root were shown, so this also works on a
// view that was never shown. Hidden labels are left out. The texts come in object tree order, not
// sorted by position on screen.
QStringList visibleTexts(QWidget* root, const char* objectName) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>(QString::fromLatin1(objectName))) {
        if (label->isVisibleTo(root)) texts << label->text();
    }
    return texts;
}

// Matches the whole text, and the first match wins. Null means that this menu has no such action;
// submenus are not searched, so the tests step into one through its action's menu().
QAction* actionNamed(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

}  // namespace

class PopoverViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fixture_;
    // Built over the store inside fixture_, so it has to be destroyed before the fixture. The
    // member order gives that too, since members are destroyed in reverse.
    std::unique_ptr<MenuBarPopoverView> view_;

    ToolsHubStore& store() { return *fixture_->store; }

    // Tools the engine returns (and reports running) from now on, loaded.
    void load(std::vector<ManagedTool> tools) {
        // Read the running states before the vector is moved into the engine. Both are set so that
        // a later sync of running states agrees with the list: in showWithToolsOnlySyncs the tool
        // must still be running after the show.
        fixture_->engine->setRunning(runningMapOf(tools));
        fixture_->engine->setTools(std::move(tools));
        // On failure QVERIFY marks the test as failed but returns only from load(), and the
        // calling test goes on.
        QVERIFY(fixture_->loadTools());
    }
    void makeView() {
        // The view gets its time from the fixture's clock, not from the system, so a test can move
        // time forward without waiting.
        view_ = std::make_unique<MenuBarPopoverView>(store(), [clock = fixture_->clock] { return clock->now(); });
        // Fills the sections at once, so a test can read them without showing the view or running
        // the event loop.
        view_->rebuild();
    }
    // Gives title and tool count from the section data, for example "可更新 1". It does not look at
    // the labels, which groupsFromTheStore checks separately.
    QStringList sectionTitles() {
        QStringList titles;
        for (const auto& section : view_->sectionList()->sections())
            titles << QString::fromStdString(section.title) + " " + QString::number(section.tools.size());
        return titles;
    }

private slots:
    void init() { fixture_ = std::make_unique<StoreFixture>(); }
    void cleanup() {
        view_.reset();
        // Objects given to deleteLater() wait for this event. Delivering it here destroys them
        // while the store still exists; after fixture_.reset() they could outlive what they refer
        // to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fixture_.reset();
    }

    void groupsFromTheStore() {
        // One tool for each section. "upd" is both running and out of date, and a tool appears in
        // one section only: the update section takes it, so the running section counts 1 while two
        // tools run.
        load({makeTool("upd", "可更新中", "1.0.0", "2.0.0", true), makeTool("run", "运行中", "1.0.0", "1.0.0", true),
              makeTool("idle", "闲置", "1.0.0", "1.0.0"), makeTool("new", "未装", std::nullopt, "1.0.0")});
        makeView();
        QCOMPARE(sectionTitles(), QStringList({"可更新 1", "运行中 1", "未运行 1", "可发现与本地源码 1"}));
        QCOMPARE(visibleTexts(view_->sectionList(), "sectionTitle"),
                 QStringList({"可更新", "运行中", "未运行", "可发现与本地源码"}));
        QCOMPARE(visibleTexts(view_->sectionList(), "sectionCount"), QStringList({"1", "1", "1", "1"}));
        QVERIFY(view_->findChild<QWidget*>("quitAllButton")->isVisibleTo(view_.get()));

        // The installed tab: no fourth section; the running one still there.
        store().setPopoverTab(PopoverTab::installed);
        view_->rebuild();
        QCOMPARE(sectionTitles(), QStringList({"可更新 1", "运行中 1", "未运行 1"}));

        // The footer counts every running tool (two), the section only one.
        auto* pill = view_->findChild<QWidget*>("footerRunningPill");
        QVERIFY(pill->isVisibleTo(view_.get()));
        QCOMPARE(pill->property("text").toString(), QString("运行中 2"));
    }

    // Developer mode adds the third tab and the footer pill; the first two tabs are the same in
    // both rows.
    void headerFollowsTheStore_data() {
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("off") << false << QStringList({"已安装", "全部工具"});
        QTest::newRow("on") << true << QStringList({"已安装", "全部工具", "本地源码"});
    }
    void headerFollowsTheStore() {
        QFETCH(bool, developerMode);
        QFETCH(QStringList, tabs);
        // Change a copy and write it back whole, so the other preferences keep their values.
        AppPreferences preferences = store().preferences();
        preferences.developerModeEnabled = developerMode;
        store().setPreferences(preferences);
        // "a" and "b" have a newer version, and "c" is not installed, so the update count is 2.
        load({makeTool("a", "甲", "1.0.0", "1.1.0"), makeTool("b", "乙", "1.0.0", "2.0.0"),
              makeTool("c", "丙", std::nullopt, "1.0.0")});
        makeView();
        auto* picker = view_->findChild<SegmentedControl*>("popoverTabs");
        QCOMPARE(picker->segments(), tabs);
        // Nothing has chosen a tab yet: a new store starts on index 1, all tools.
        QCOMPARE(picker->currentIndex(), 1);
        QCOMPARE(view_->findChild<QWidget*>("footerDeveloperPill")->isVisibleTo(view_.get()), developerMode);

        // Update all counts the whole list, whatever the search and tab.
        auto* updateAll = view_->findChild<QAbstractButton*>("popoverUpdateAll");
        // This search matches only "c", which has no update. A count taken from the filtered list
        // would be 0 instead of 2.
        store().setSearchText("丙");
        view_->rebuild();
        QVERIFY(updateAll->isVisibleTo(view_.get()));
        QCOMPARE(updateAll->text(), QString("全部更新 (2)"));
        updateAll->click();
        // The action reaches the engine some time after the click. One entry of type UpdateAll
        // shows that the button sends a single request, not one for each tool.
        QVERIFY(fixture_->waitFor([&] { return fixture_->engine->executed().size() == 1; }));
        QVERIFY(fixture_->engine->executed()[0].as<ToolAction::UpdateAll>() != nullptr);

        // Choosing a tab writes the store.
        picker->choose(0);
        QVERIFY(store().popoverTab() == PopoverTab::installed);
    }

    void noUpdateAllWithoutUpdates() {
        load({makeTool("a", "甲", "1.0.0", "1.0.0")});
        makeView();
        QVERIFY(!view_->findChild<QWidget*>("popoverUpdateAll")->isVisibleTo(view_.get()));
    }

    void emptyStates_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("installedTab");
        QTest::addColumn<QString>("title");
        QTest::newRow("no tools, no search") << "" << false << "暂无工具";
        QTest::newRow("no match") << "zzz" << false << "未找到匹配工具";
        // The only tool is not installed, so the installed tab is empty before any search. The
        // blanks still count as a search and select the "no match" title.
        QTest::newRow("spaces over an empty tab") << "   " << true << "未找到匹配工具";
    }
    void emptyStates() {
        QFETCH(QString, search);
        QFETCH(bool, installedTab);
        QFETCH(QString, title);
        // The row without a search also runs without tools; the other two rows need a tool that
        // gets filtered out.
        if (!search.isEmpty()) load({makeTool("a", "甲", std::nullopt, "1.0.0")});
        if (installedTab) store().setPopoverTab(PopoverTab::installed);
        store().setSearchText(search);
        makeView();
        QVERIFY(view_->sectionList()->sections().empty());
        QCOMPARE(view_->findChild<QLabel*>("popoverEmptyTitle")->text(), title);
        QVERIFY(view_->findChild<QWidget*>("popoverEmptyState")->isVisibleTo(view_.get()));
    }

    void searchFieldWritesTheStore() {
        // Neither tool is installed, so both share one section, and the search takes section 0
        // from two tools to one. "fen" is not in the shown name 截图, so the match must come from
        // another field, such as the id "fennic".
        load({makeTool("pintra", "画板", std::nullopt, "1.0.0"), makeTool("fennic", "截图", std::nullopt, "1.0.0")});
        makeView();
        view_->show();
        auto* field = view_->findChild<QLineEdit*>("popoverSearch");
        auto* clear = view_->findChild<QAbstractButton*>("popoverSearchClear");
        QVERIFY(!clear->isVisibleTo(view_.get()));
        QTest::keyClicks(field, "fen");
        QCOMPARE(store().searchText(), QString("fen"));
        // The store has the text as soon as the keys are typed, but the list follows later, so
        // this check polls.
        QTRY_COMPARE(view_->sectionList()->sections()[0].tools.size(), std::size_t(1));
        QCOMPARE(view_->sectionList()->sections()[0].tools[0].id, std::string("fennic"));
        QVERIFY(clear->isVisibleTo(view_.get()));
        clear->click();
        QCOMPARE(store().searchText(), QString());
        QVERIFY(field->text().isEmpty());

        // A search typed elsewhere (the main window) shows here.
        store().setSearchText("画");
        QTRY_COMPARE(field->text(), QString("画"));
    }

    void unusablePreferencesShowUntilASave() {
        StoreFixture::Options options;
        options.preferencesFile = R"({"checkIntervalHours": "4"})";
        fixture_ = std::make_unique<StoreFixture>(options);
        makeView();
        auto* text = view_->findChild<QLabel*>("popoverBannerText");
        QVERIFY(text->text().startsWith("偏好设置文件无法使用，本次按默认设置运行（文件未作改动）："));
        QVERIFY(view_->findChild<QWidget*>("popoverBanner")->isVisibleTo(view_.get()));
        fixture_->advance(ToolsHubStore::kBannerDuration * 2);
        QVERIFY(view_->findChild<QWidget*>("popoverBanner")->isVisibleTo(view_.get()));
        store().savePreferences();
        QTRY_VERIFY_WITH_TIMEOUT(!view_->findChild<QWidget*>("popoverBanner")->isVisibleTo(view_.get()), 5000);
    }

    void capsulesBannerAndFooter() {
        load({makeTool("a", "甲", "1.0.0", "1.0.0", true)});
        ToolsHubStore::ActiveTasks tasks;
        tasks["t10"] = ToolTaskProgress{"t10", "Tool 10", TaskPhase::downloading, 0.5, "下载中", {}};
        tasks["t9"] = ToolTaskProgress{"t9", "Tool 9", TaskPhase::verifying, std::nullopt, "校验中", {}};
        store().setActiveTasks(tasks);
        store().showBanner("已完成安装", false);
        makeView();
        auto capsules = view_->findChildren<QWidget*>("taskCapsule");
        QCOMPARE(capsules.size(), 2);
        QStringList titles = visibleTexts(view_->bottom(), "taskTitle");
        QCOMPARE(titles.size(), 2);
        QVERIFY(titles[0].startsWith("Tool 9 · "));
        QVERIFY(titles[1].startsWith("Tool 10 · "));
        auto rings = view_->findChildren<ProgressRing*>("taskRing");
        QCOMPARE(rings[0]->value(), 0.3);
        QCOMPARE(rings[1]->value(), 0.5);
        QCOMPARE(view_->findChild<QLabel*>("popoverBannerText")->text(), QString("已完成安装"));
        QVERIFY(view_->findChild<QWidget*>("popoverBanner")->isVisibleTo(view_.get()));
        // A success, an error and a notice each show their own symbol.
        auto symbol = [&] { return view_->findChild<SymbolLabel*>("popoverBannerSymbol")->symbolName(); };
        QCOMPARE(symbol(), QString("checkmark.circle.fill"));
        store().showBanner("安装失败", true);
        QTRY_COMPARE(symbol(), QString("exclamationmark.triangle.fill"));
        store().showNotice("未检测到系统托盘，已改用主窗口");
        QTRY_COMPARE(symbol(), QString("info.circle"));
        store().showBanner("已完成安装", false);

        // Nothing running, no task, no banner: the footer alone.
        store().setActiveTasks({});
        fixture_->advance(ToolsHubStore::kBannerDuration + std::chrono::milliseconds(100));
        fixture_->engine->setRunning({});
        store().syncRunningStates(fixture_->clock->now());
        view_->rebuild();
        QVERIFY(!view_->findChild<QWidget*>("popoverCapsules")->isVisibleTo(view_.get()));
        QVERIFY(!view_->findChild<QWidget*>("footerRunningPill")->isVisibleTo(view_.get()));
    }

    // An update of all tools keeps one task per tool until the clean-up.
    void manyTasksKeepTheListAndNeverOverlap() {
        std::vector<ManagedTool> tools;
        ToolsHubStore::ActiveTasks tasks;
        for (int i = 10; i < 22; ++i) {
            const std::string id = "t" + std::to_string(i);
            tools.push_back(makeTool(id, "工具" + std::to_string(i), "1.0.0", "1.1.0", false));
            tasks[id] = ToolTaskProgress{id,  "Tool " + std::to_string(i), TaskPhase::downloading,
                                         0.4, "已下载 4 MB / 10 MB",       {}};
        }
        load(tools);
        store().setActiveTasks(tasks);
        store().showBanner("已向 12 款运行中的应用发送关闭指令，其中一些需要较长时间才能退出，请稍候再试", true);
        makeView();
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));

        QCOMPARE(view_->bottom()->findChildren<QWidget*>("taskCapsule").size(),
                 qsizetype(PopoverBottomChrome::kMaxTaskCapsules));
        QCOMPARE(visibleTexts(view_->bottom(), "taskTitle"),
                 QStringList({"Tool 10 · 下载中", "Tool 11 · 下载中", "Tool 12 · 下载中"}));
        auto* more = view_->findChild<QLabel*>("popoverMoreTasks");
        QVERIFY(more->isVisibleTo(view_.get()));
        QCOMPARE(more->text(), QString("另有 9 项任务"));
        QVERIFY(more->toolTip().contains("Tool 21 · 下载中"));
        QVERIFY(!more->toolTip().contains("Tool 12 "));

        auto* scroll = view_->findChild<QScrollArea*>("popoverScroll");
        QVERIFY2(scroll->viewport()->height() >= 3 * PopoverToolRow::rowHeight,
                 qPrintable(QString::number(scroll->viewport()->height())));

        // Every text of the bottom area keeps its own place, and gets the height its font needs.
        QList<QWidget*> texts;
        for (QLabel* label : view_->bottom()->findChildren<QLabel*>())
            if (label->isVisibleTo(view_.get()) && !label->text().isEmpty()) texts << label;
        for (QAbstractButton* button : view_->bottom()->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(view_.get()) && !button->text().isEmpty()) texts << button;
        QVERIFY(texts.size() >= 3 * 2 + 3);
        auto placed = [this](QWidget* w) { return QRect(w->mapTo(view_.get(), QPoint(0, 0)), w->size()); };
        for (QWidget* w : texts) {
            QVERIFY2(w->height() >= w->fontMetrics().height(), qPrintable(w->objectName()));
            QVERIFY2(view_->rect().contains(placed(w)), qPrintable(w->objectName()));
        }
        for (qsizetype i = 0; i < texts.size(); ++i)
            for (qsizetype j = i + 1; j < texts.size(); ++j)
                QVERIFY2(!placed(texts[i]).intersects(placed(texts[j])),
                         qPrintable(texts[i]->objectName() + " / " + texts[j]->objectName()));

        // Down to three tasks: capsules only, no line.
        tasks.erase(tasks.begin(), std::next(tasks.begin(), 9));
        store().setActiveTasks(tasks);
        view_->rebuild();
        QCOMPARE(visibleTexts(view_->bottom(), "taskTitle"),
                 QStringList({"Tool 19 · 下载中", "Tool 20 · 下载中", "Tool 21 · 下载中"}));
        QVERIFY(!more->isVisibleTo(view_.get()));
    }

    void capsulesShowOutsideTextVisibly() {
        load({makeTool("a", "甲", "1.0.0", "1.1.0")});
        ToolsHubStore::ActiveTasks tasks;
        tasks["a"] = ToolTaskProgress{"a", "abc\u202Eevil.exe", TaskPhase::downloading, 0.5, "\x1B[2J下载中", {}};
        store().setActiveTasks(tasks);
        store().showBanner(QString::fromUtf8("已更新 abc\u202Eevil.exe\n旧版本已留存"), false);
        makeView();
        QCOMPARE(view_->bottom()->findChild<OneLineLabel*>("taskTitle")->fullText(),
                 QString("abc\\u202Eevil.exe · 下载中"));
        QCOMPARE(view_->bottom()->findChild<OneLineLabel*>("taskMessage")->fullText(), QString("\\x1B[2J下载中"));
        QCOMPARE(view_->findChild<QLabel*>("popoverBannerText")->text(),
                 QString("已更新 abc\\u202Eevil.exe\n旧版本已留存"));
    }

    void showWithNoToolsRefreshesRemotely() {
        // There is no load() before this, so the store is empty when the view is shown. That is
        // what makes the show start a full refresh.
        makeView();
        view_->show();
        QVERIFY(fixture_->waitFor([&] { return fixture_->engine->refreshesStarted() == 1; }));
        QCOMPARE(fixture_->engine->refreshScopes(), std::vector<bool>{true});
    }

    void showWithToolsOnlySyncs() {
        load({makeTool("a", "甲", "1.0.0", "1.0.0", true)});
        // Counted after load(), so a refresh made by loading is not taken for one started by the
        // show.
        const int before = fixture_->engine->refreshesStarted();
        makeView();
        view_->show();
        // A refresh that must not happen cannot be polled for, so the test gives it a fixed time
        // to appear.
        QTest::qWait(50);
        QCOMPARE(fixture_->engine->refreshesStarted(), before);
        QVERIFY(isRunning(store().tools()[0]));
    }

    void hidingFirstDropsTheRefresh() {
        makeView();
        view_->show();
        // Follows show() with no event loop turn in between. The refresh is therefore still
        // pending, and hiding must cancel it.
        view_->hide();
        QTest::qWait(50);
        QCOMPARE(fixture_->engine->refreshesStarted(), 0);
    }

    void rowControlsCallTheStore() {
        load({makeTool("run", "运行中", "1.0.0", "1.0.0", true), makeTool("idle", "闲置", "1.0.0", "1.0.0")});
        makeView();
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        // A row's key is its section and the tool id, here "running" and "run". A tool that
        // changes section therefore gets a row under a new key.
        PopoverToolRow* row = view_->sectionList()->row("running-run");
        QVERIFY(row != nullptr);
        row->findChild<QAbstractButton*>("rowQuit")->click();
        QCOMPARE(fixture_->engine->terminated(), std::vector<std::string>{"run"});

        bool opened = false;
        store().setOpenMainWindowAction([&opened] { opened = true; });
        // The caller owns a menu from buildMenu(). It is never popped up; its actions are
        // triggered directly.
        std::unique_ptr<QMenu> menu(view_->sectionList()->row("idle-idle")->buildMenu());
        actionNamed(*menu, "在主窗口查看详情")->trigger();
        QVERIFY(opened);
        // The details action does three things: it calls the open action, selects the tool, and
        // moves the sidebar to all tools so that the selection can be seen there.
        QCOMPARE(store().selectedToolId().value_or(""), std::string("idle"));
        QVERIFY(store().selectedDestination() == SidebarDestination::all());

        // The idle submenu writes the override; a later menu shows the mark.
        actionNamed(*actionNamed(*menu, "闲置自动退出")->menu(), "永不自动退出")->trigger();
        // "Never" is stored as 0 minutes for this tool, which is different from having no entry.
        QCOMPARE(store().preferences().toolIdleAutoQuitMinutes.at("idle"), std::int64_t(0));
        std::unique_ptr<QMenu> again(view_->sectionList()->row("idle-idle")->buildMenu());
        QVERIFY(!actionNamed(*actionNamed(*again, "闲置自动退出")->menu(), "永不自动退出")->icon().isNull());
    }

    void shellActionsAndQuitAll() {
        load({makeTool("a", "甲", "1.0.0", "1.0.0", true), makeTool("b", "乙", "1.0.0", "1.0.0", true)});
        makeView();
        // The shell adds its actions to the popover; its buttons go through them.
        QAction settings;
        settings.setObjectName("openSettings");
        QAction quit;
        quit.setObjectName("quit");
        view_->addAction(&settings);
        view_->addAction(&quit);
        QSignalSpy settingsSpy(&settings, &QAction::triggered);
        QSignalSpy quitSpy(&quit, &QAction::triggered);
        view_->findChild<QAbstractButton*>("popoverSettings")->click();
        view_->findChild<QAbstractButton*>("popoverQuit")->click();
        QCOMPARE(settingsSpy.count(), 1);
        QCOMPARE(quitSpy.count(), 1);
        QCOMPARE(view_->findChild<QAbstractButton*>("popoverRefresh")->toolTip(), QString("刷新工具与更新状态 (⌘R)"));
        QCOMPARE(view_->findChild<QAbstractButton*>("popoverSettings")->toolTip(), QString("设置 (⌘,)"));

        view_->findChild<QAbstractButton*>("quitAllButton")->click();
        auto terminated = fixture_->engine->terminated();
        // Sorted because the order in which the tools are quit is not part of the check.
        std::sort(terminated.begin(), terminated.end());
        QCOMPARE(terminated, (std::vector<std::string>{"a", "b"}));
    }

    void busyToolKeepsItsControls() {
        load({makeTool("u", "更新", "1.0.0", "2.0.0")});
        // Taken before the update is triggered: it keeps the action from finishing, so the tool
        // stays busy until release().
        auto latch = fixture_->engine->holdActions();
        makeView();
        view_->show();
        // Built while the tool is idle and kept, so its update action can be triggered again once
        // the tool is busy.
        std::unique_ptr<QMenu> menu(view_->sectionList()->row("update-u")->buildMenu());
        QAction* update = actionNamed(*menu, "更新至最新版");
        QVERIFY(update->isEnabled());
        update->trigger();
        QTRY_VERIFY(store().isBusy(store().tools()[0]));
        view_->rebuild();
        PopoverToolRow* row = view_->sectionList()->row("update-u");
        QVERIFY(row->findChild<QAbstractButton*>("rowMenuButton")->isEnabled());
        // A second request for the busy tool starts nothing.
        update->trigger();
        latch->release();
        // Waits until no action is left before counting, so that a second request that was only
        // queued would show up as well.
        QTRY_COMPARE(store().runningActionCount(), 0);
        QCOMPARE(fixture_->engine->executed().size(), std::size_t(1));
    }

    void toolMovingWhileItsMenuIsOpen() {
        std::vector<ManagedTool> tools{makeTool("a", "甲", "1.0.0", "1.0.0"), makeTool("b", "乙", "1.0.0", "1.0.0")};
        load(tools);
        makeView();
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_.get()));
        // A QPointer turns null when its object is deleted, which lets the test see how long the
        // old row and its menu live.
        QPointer<PopoverToolRow> row = view_->sectionList()->row("idle-a");
        QPointer<QMenu> menu = row->popUpMenu();
        QVERIFY(menu);

        // "a" starts; a refresh moves it to the running section while the menu is open.
        tools[0].installed->isRunning = true;
        // Passes a copy, so the engine's running map now includes "a" as well as the changed list.
        load(tools);
        QTRY_VERIFY(view_->sectionList()->row("running-a") != nullptr);
        // Carries out pending deletions, so the next checks prove that the old row is kept for its
        // open menu and is not just waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!row.isNull());
        QVERIFY(menu);

        // The user picks an item of the old menu: it runs on the tool it showed.
        QAction* pin = actionNamed(*menu, "置顶显示");
        // On a real click the menu also hides before the action fires. Hiding must therefore not
        // delete the row or menu at once, or the choice would be lost.
        menu->hide();
        pin->trigger();
        QCOMPARE(store().preferences().pinnedToolIds, std::vector<std::string>{"a"});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // With the menu closed, the old row and its menu go together, and only the row in the
        // running section is left.
        QVERIFY(row.isNull());
        QVERIFY(menu.isNull());
        QVERIFY(view_->sectionList()->row("running-a") != nullptr);
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PopoverViewTest)
#include "popover_view_test.moc"
