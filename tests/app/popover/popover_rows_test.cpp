// Rows of the popover's section list: reuse by identity, retirement while a
// menu is open, menus as QActions, double clicks and the primary control.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <set>

#include "app/components/one_line_label.hpp"
#include "app/components/style.hpp"
#include "app/popover/popover_section_list.hpp"
#include "tool_fixtures.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::testing;

namespace {

// Drives the popover's section list with real widgets and checks which rows it keeps, deletes and
// creates, and which commands they send. Recorder plays the application: its environment stores
// each command and builds menus from preferences that a test can change at any time. The
// environment's closures hold the Recorder's address, so it must stay in place and outlive the
// list. Each test starts with a new list, passes tools to show(), acts on the rows and reads the
// recorded commands. No event loop runs between those steps, so layout requests and deferred
// deletions are delivered by hand.
struct Recorder {
    std::vector<RowCommand> commands;
    AppPreferences preferences;
    std::shared_ptr<RowEnvironment> environment() {
        auto env = std::make_shared<RowEnvironment>();
        env->run = [this](const RowCommand& c) { commands.push_back(c); };
        // Reads the preferences when a menu is built, not when the environment is made, so later
        // changes count.
        env->menuEntries = [this](const ManagedTool& t) { return rowMenuEntries(t, preferences); };
        // A filled pixmap makes a non-null icon whatever the symbol's name. The tests recognise a
        // marked menu item by its non-null icon, so an empty one would hide the mark.
        env->symbol = [](std::string_view) {
            QPixmap p(8, 8);
            p.fill(Qt::black);
            return QIcon(p);
        };
        return env;
    }
};

ManagedTool idle(const std::string& id) { return withInstalled(catalogTool(id, id + "中", id), "1.0.0"); }
ManagedTool running(const std::string& id) { return withInstalled(catalogTool(id, id + "中", id), "1.0.0", true); }

// deleteLater() only posts an event. Sending those events here, for all receivers, makes the
// deletions happen at a known point, after which a QPointer to a deleted widget is null.
void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

QStringList actionTitles(const QMenu& menu) {
    QStringList titles;
    for (QAction* action : menu.actions()) titles << (action->isSeparator() ? QStringLiteral("|") : action->text());
    return titles;
}

// Looks only at this menu's own actions. For a submenu it returns the action that carries it,
// whose menu() leads inside.
QAction* actionNamed(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

}  // namespace

class PopoverRowsTest : public QObject {
    Q_OBJECT

    Recorder recorder_;
    // Declared after recorder_ and so destroyed before it, since the rows call back into the
    // recorder.
    std::unique_ptr<PopoverSectionList> list_;

    void show(std::vector<ManagedTool> tools) {
        list_->setSections(groupPopoverTools(std::move(tools), false), popoverEmptyState(""));
        // Let the rows lay out their controls, as a shown popover does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

private slots:
    void init() {
        // Assigning clears the commands and preferences but keeps the object's address, which the
        // environment captures on the next line.
        recorder_ = Recorder{};
        list_ = std::make_unique<PopoverSectionList>(recorder_.environment(), nullptr, nullptr);
        list_->resize(412, 2000);
        // The band covers the list's whole height, so the small tests get all their rows without
        // scrolling.
        list_->setVisibleBand(0, 2000);
        list_->show();
    }
    void cleanup() {
        list_.reset();
        // Widgets still waiting for deletion go now and cannot leak into the next test.
        flushDeletes();
    }

    void rowsAreReusedByIdentity() {
        show({idle("a"), idle("b")});
        QPointer<PopoverToolRow> a = list_->row("idle-a");
        QPointer<PopoverToolRow> b = list_->row("idle-b");
        QVERIFY(a && b);

        // "a" starts: it becomes a new row in the running group; "b" keeps its row.
        show({running("a"), idle("b")});
        flushDeletes();
        QVERIFY(a.isNull());
        QCOMPARE(list_->row("idle-b"), b.data());
        QVERIFY(list_->row("running-a") != nullptr);
        // The dropped row no longer counts: one row for each of the two tools.
        QCOMPARE(list_->liveRowCount(), 2);
        QCOMPARE(list_->row("running-a")->tool().installed->isRunning, true);
    }

    void rowWithOpenMenuOutlivesItsRemoval() {
        show({idle("a"), idle("b")});
        QPointer<PopoverToolRow> row = list_->row("idle-a");
        QPointer<QMenu> menu = row->popUpMenu();
        QVERIFY(menu && row->isMenuOpen());

        // A refresh moves "a" to another section while its menu is open.
        show({running("a"), idle("b")});
        // If the refresh had queued the row for deletion, this flush would carry it out.
        flushDeletes();
        QVERIFY2(!row.isNull(), "the row was deleted under its open menu");
        // The row is out of sight and can't be found by identity, but it stays alive because its
        // menu is still in use.
        QVERIFY(row->isHidden() && row->isRetired());
        QVERIFY(list_->row("idle-a") == nullptr);

        // Choosing an item still runs, with the tool as the menu saw it.
        QAction* pin = actionNamed(*menu, "置顶显示");
        QVERIFY(pin != nullptr);
        // The menu closes before the action fires, as when a user picks an item. Closing may
        // therefore schedule the row's deletion but not carry it out at once, or the command would
        // be lost.
        menu->hide();
        pin->trigger();
        QCOMPARE(recorder_.commands.size(), std::size_t(1));
        QVERIFY(recorder_.commands[0].kind == RowCommand::Kind::togglePin);
        // The command holds the tool from when the menu was opened, still idle, although the list
        // now shows it running.
        QCOMPARE(recorder_.commands[0].tool.installed->isRunning, false);
        // With the menu closed nothing holds the row any longer, so both go at the next flush.
        flushDeletes();
        QVERIFY(row.isNull());
        QVERIFY(menu.isNull());
    }

    void menuActionsFollowDescriptors() {
        // The global default stays at 30 minutes while "r" has its own 60, so the follow item
        // names 30 and the mark sits on 60.
        recorder_.preferences.idleAutoQuitEnabled = true;
        recorder_.preferences.toolIdleAutoQuitMinutes["r"] = 60;
        show({withBackup(running("r"), "snap-1", "0.9", "更新前自动备份")});
        PopoverToolRow* row = list_->row("running-r");
        QVERIFY(row != nullptr);
        std::unique_ptr<QMenu> menu(row->buildMenu());
        QCOMPARE(actionTitles(*menu), QStringList({"打开 r中", "关闭应用", "重启应用", "强制退出", "|", "闲置自动退出",
                                                   "|", "回滚至历史版本", "|", "置顶显示", "在主窗口查看详情",
                                                   "在访达中显示 .app", "|", "移至废纸篓卸载"}));
        // The destructive flag reaches the widget as a dynamic property; the action's text stays
        // unmarked.
        QVERIFY(actionNamed(*menu, "强制退出")->property("destructive").toBool());
        QVERIFY(actionNamed(*menu, "移至废纸篓卸载")->property("destructive").toBool());
        QVERIFY(!actionNamed(*menu, "关闭应用")->property("destructive").toBool());

        QMenu* idleMenu = actionNamed(*menu, "闲置自动退出")->menu();
        QVERIFY(idleMenu != nullptr);
        QCOMPARE(actionTitles(*idleMenu),
                 QStringList({"跟随全局（30 分钟）", "|", "15 分钟不用自动退出", "30 分钟不用自动退出",
                              "60 分钟不用自动退出", "|", "永不自动退出"}));
        // The comparison runs both ways: the 60 minute item must have an icon, and the other items
        // must not.
        for (QAction* action : idleMenu->actions()) {
            if (action->isSeparator()) continue;
            QCOMPARE(!action->icon().isNull(), action->text() == "60 分钟不用自动退出");
        }
        // trigger() works on a menu that was never shown, so no popup is needed to test the
        // commands.
        actionNamed(*idleMenu, "永不自动退出")->trigger();
        QMenu* rollback = actionNamed(*menu, "回滚至历史版本")->menu();
        QCOMPARE(actionTitles(*rollback), QStringList({"v0.9（更新前自动备份）"}));
        rollback->actions()[0]->trigger();

        QCOMPARE(recorder_.commands.size(), std::size_t(2));
        QVERIFY(recorder_.commands[0].kind == RowCommand::Kind::setIdleOverride);
        QCOMPARE(recorder_.commands[0].idleMinutes.value_or(-1), std::int64_t(0));
        QVERIFY(recorder_.commands[1].kind == RowCommand::Kind::rollback);
        QCOMPARE(recorder_.commands[1].snapshotId, std::string("snap-1"));
        QCOMPARE(recorder_.commands[1].tool.id, std::string("r"));
    }

    void menuIsBuiltAtClickTime() {
        show({idle("a")});
        PopoverToolRow* row = list_->row("idle-a");
        // Changed after the row was made and with no refresh in between, so the menu can show 15
        // only if its entries are fetched while it is being built.
        recorder_.preferences.toolIdleAutoQuitMinutes["a"] = 15;
        std::unique_ptr<QMenu> menu(row->buildMenu());
        QMenu* idleMenu = actionNamed(*menu, "闲置自动退出")->menu();
        QVERIFY(!actionNamed(*idleMenu, "15 分钟不用自动退出")->icon().isNull());
    }

    void doubleClicks() {
        const ManagedTool updatable = withInstalled(catalogTool("u", "更", "Upd", "2.0"), "1.0");
        ManagedTool nothing = catalogTool("n", "无", "None", "1.0", false);
        show({updatable, idle("i"), nothing});

        // On the update button: the button's own clicks, never the row's open.
        auto* update = list_->row("update-u")->findChild<QAbstractButton*>("rowPrimaryUpdate");
        QVERIFY(update != nullptr);
        QTest::mouseClick(update, Qt::LeftButton);
        QTest::mouseDClick(update, Qt::LeftButton);
        // How many commands the clicks produce is left open; what matters is that there is one and
        // that none of them is an open.
        QVERIFY(!recorder_.commands.empty());
        for (const auto& c : recorder_.commands) QVERIFY(c.kind == RowCommand::Kind::update);

        recorder_.commands.clear();
        PopoverToolRow* row = list_->row("idle-i");
        // A double click also delivers a press and release of its own, and the whole sequence must
        // run exactly one command.
        QTest::mouseDClick(row, Qt::LeftButton, {}, QPoint(60, 10));
        QCOMPARE(recorder_.commands.size(), std::size_t(1));
        QVERIFY(recorder_.commands[0].kind == RowCommand::Kind::open);

        recorder_.commands.clear();
        QTest::mouseDClick(list_->row("other-n"), Qt::LeftButton, {}, QPoint(60, 10));
        QVERIFY(recorder_.commands.empty());
    }

    void busyIndicatorReplacesThePrimaryControl() {
        auto env = recorder_.environment();
        std::set<std::string> busy{"com.example.b"};  // a rollback reports under the bundle id
        list_ = std::make_unique<PopoverSectionList>(
            env,
            [&busy](const ManagedTool& tool, bool inRunning) {
                std::map<std::string, ToolTaskProgress> tasks;
                for (const auto& key : busy)
                    tasks[key] = ToolTaskProgress{key, key, TaskPhase::rollingBack, {}, "", {}};
                return RowInputs{tool, inRunning, runningTaskFor(tool, tasks) != nullptr, std::nullopt, std::nullopt};
            },
            nullptr);
        list_->resize(412, 800);
        list_->setVisibleBand(0, 800);
        show({idle("b"), running("r")});
        PopoverToolRow* b = list_->row("idle-b");
        QVERIFY(b->findChild<QWidget*>("rowBusy") != nullptr);
        QVERIFY(b->findChild<QWidget*>("rowPrimaryOpen") == nullptr);
        // The menu stays usable while busy.
        QVERIFY(b->findChild<QAbstractButton*>("rowMenuButton")->isEnabled());
        PopoverToolRow* r = list_->row("running-r");
        QVERIFY(r->findChild<QWidget*>("rowQuit") != nullptr);
        QCOMPARE(r->findChild<QAbstractButton*>("rowSwitch")->toolTip(), style::plainToolTip("切换到 r中"));
        QVERIFY(r->findChild<QWidget*>("rowRunningPill")->isHidden());

        busy.clear();
        show({idle("b"), running("r")});
        QCOMPARE(list_->row("idle-b"), b);
        QVERIFY(b->findChild<QWidget*>("rowBusy") == nullptr);
        QVERIFY(b->findChild<QWidget*>("rowPrimaryOpen") != nullptr);
    }

    void outsideTextStaysOnOneLine() {
        ManagedTool tool = idle("x");
        // Names come from outside the app and may hold line breaks, which would make the row
        // taller than its layout.
        tool.manifest->name.zhHans = "第一行\n第二行";
        show({tool});
        auto* name = list_->row("idle-x")->findChild<QLabel*>("rowName");
        QVERIFY(!name->text().contains('\n'));
        // Plain text keeps the label from treating markup in a name as formatting.
        QCOMPARE(name->textFormat(), Qt::PlainText);
    }

    void markupInANameIsNotRenderedInTheRowsHelp() {
        ManagedTool tool = running("x");
        tool.manifest->name.zhHans = "<b>粗体</b>";
        show({tool});
        const QString help = list_->row("running-x")->findChild<QAbstractButton*>("rowSwitch")->toolTip();
        QVERIFY2(help.contains("&lt;b&gt;") && !help.contains("<b>"), qPrintable(help));
    }

    void outsideTextIsMadeVisible() {
        // U+202E would show "abcexe.live"; ESC would drive a terminal, and hides in a label.
        ManagedTool tool = withBackup(running("x"), "snap-1", "0.9\x1B", "备份\u202Ecba");
        tool.manifest->name = {"abc\u202Eevil.exe\x1B", "Evil\u202Egnp.exe"};
        tool.installed->version = "1.0\u202E";
        show({tool});
        PopoverToolRow* row = list_->row("running-x");
        QVERIFY(row != nullptr);
        QCOMPARE(row->findChild<OneLineLabel*>("rowName")->fullText(), QString("abc\\u202Eevil.exe\\x1B"));
        QCOMPARE(row->findChild<OneLineLabel*>("rowEnglishName")->fullText(), QString("Evil\\u202Egnp.exe"));
        QCOMPARE(row->findChild<OneLineLabel*>("rowStateLeading")->fullText(), QString("v1.0\\u202E"));
        QCOMPARE(row->findChild<QAbstractButton*>("rowSwitch")->toolTip(),
                 style::plainToolTip("切换到 abc\\u202Eevil.exe\\x1B"));

        std::unique_ptr<QMenu> menu(row->buildMenu());
        QVERIFY(actionNamed(*menu, "打开 abc\\u202Eevil.exe\\x1B") != nullptr);
        QMenu* rollback = actionNamed(*menu, "回滚至历史版本")->menu();
        QCOMPARE(actionTitles(*rollback), QStringList({"v0.9\\x1B（备份\\u202Ecba）"}));
        for (QAction* action : menu->actions())
            QVERIFY2(!action->text().contains(QChar(0x202E)) && !action->text().contains(QChar(0x1B)),
                     qPrintable(action->text()));
    }

    void rowsAreMadeNearTheVisibleBandOnly() {
        std::vector<ManagedTool> many;
        for (int i = 0; i < 200; ++i) many.push_back(idle("t" + std::to_string(i)));
        list_->resize(412, 20000);
        list_->setVisibleBand(0, 500);
        show(many);
        // Laying out needs no widgets: all 200 rows have a place, while fewer than 40 exist for
        // the 500 pixel band.
        const auto layout = layoutSections(list_->sections(), 412);
        QCOMPARE(layout.rows.size(), std::size_t(200));
        QVERIFY(list_->liveRowCount() < 40);
        // The last row lies far below the band, and asking for it by identity creates it on
        // demand.
        QVERIFY(list_->ensureRow("idle-t199") != nullptr);
    }
};

// Unlike the model test this one needs a full QApplication, because it creates widgets and
// pixmaps.
QTEST_MAIN(PopoverRowsTest)
#include "popover_rows_test.moc"
