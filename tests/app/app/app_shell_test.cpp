// The shell on a virtual X display with a private session bus: the app menu
// and its states, the tray through a fake StatusNotifierWatcher, the start
// without a tray, wiring on show, early links and quitting.

#include "app/app/app_shell.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "app/app/app_delegate.hpp"
#include "app/app/platform/qt_panel_service.hpp"
#include "app/support/fake_tray_host.hpp"
#include "app/support/store_fixture.hpp"
#include "app/support/virtual_session.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {
// Borrowed from the FakeTrayHost in main, which sets it before the tests run and outlives them.
FakeStatusNotifierWatcher* watcher = nullptr;

// Simulates a desktop without a tray and collects the reported lines. The lambda keeps the
// pointer, so the list must outlive the shell; callers declare it first.
AppShell::Options noTray(QStringList* lines) {
    AppShell::Options options;
    options.trayAvailable = [] { return false; };
    options.reportLine = [lines](const QString& line) { lines->append(line); };
    return options;
}
}  // namespace

class AppShellTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntriesFollowTheStore();
    void trayThroughTheWatcher();
    void startWithoutTray();
    void showingWiresTheHandlers();
    void earlyLinkOpensTheMainWindow();
    void quitEndsAfterRunningActions();
    void quitCancelsAndEndsWithinTheGrace();
    void quitLetsAReplacementUnderWayFinish();
    void firstCloseSaysItKeepsRunning_data();
    void firstCloseSaysItKeepsRunning();
    void notificationBeforeAnyWindow_data();
    void notificationBeforeAnyWindow();
    void confirmationIsWindowModalWithCancelDefault();
};

void AppShellTest::menuEntriesFollowTheStore() {
    // Equal versions leave nothing to update, which the disabled check on updateAll below relies
    // on.
    StoreFixture fixture({.tools = {makeTool("a", "甲", "1.0.0", "1.0.0")}});
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    QStringList titles;
    for (QAction* action : shell.appMenu()->actions()) {
        // Title and shortcut are joined so that one list comparison covers both and their order.
        // PortableText keeps the shortcut's spelling independent of platform and language.
        if (!action->isSeparator())
            titles << action->text() + "|" + action->shortcut().toString(QKeySequence::PortableText);
    }
    QCOMPARE(titles, (QStringList{"立即检查更新|Ctrl+R", "打开命令面板…|Ctrl+K", "全部更新|Ctrl+Shift+U",
                                  "开启开发者模式|Ctrl+Shift+D", "设置|Ctrl+,", "退出|Ctrl+Q"}));
    // The tray menu repeats them.
    for (const QString name :
         {"checkForUpdates", "openCommandPalette", "updateAll", "toggleDeveloperMode", "openSettings", "quit"})
        QVERIFY(shell.trayMenu()->actions().contains(shell.action(name)));
    // The main window's first menu is the app menu.
    auto* main = qobject_cast<QMainWindow*>(shell.mainWindow());
    QCOMPARE(main->objectName(), QStringLiteral("main"));
    QCOMPARE(main->size(), QSize(1020, 660));
    QCOMPARE(main->menuBar()->actions().first()->text(), QStringLiteral("Orvane Tools"));

    QAction* updateAll = shell.action("updateAll");
    // The same QAction is checked before and after the reload, so its state has to follow the
    // store on the existing object. Version 2.0.0 against 1.0.0 is what enables it.
    QVERIFY(!updateAll->isEnabled());
    fixture.engine->setTools({makeTool("a", "甲", "1.0.0", "2.0.0")});
    QVERIFY(fixture.loadTools());
    QVERIFY(updateAll->isEnabled());
    QAction* developer = shell.action("toggleDeveloperMode");
    developer->trigger();
    // The title names what the next trigger would do, so it flips from 开启 to 关闭 once the mode is
    // on.
    QCOMPARE(developer->text(), QStringLiteral("关闭开发者模式"));
    QVERIFY(fixture.store->preferences().developerModeEnabled);
    shell.action("openCommandPalette")->trigger();
    QVERIFY(fixture.store->isCommandPalettePresented());
    // The shortcut reaches the action from the window.
    QVERIFY(QTest::qWaitForWindowExposed(main));
    // Attached just before the key press, so the count of 1 belongs to Ctrl+R alone.
    QSignalSpy checks(shell.action("checkForUpdates"), &QAction::triggered);
    QTest::keyClick(main, Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(checks.count(), 1);
}

void AppShellTest::trayThroughTheWatcher() {
    // A precondition of the whole test: if the fake watcher is not seen, it fails here and not at
    // a less telling check later.
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    StoreFixture fixture;
    AppDelegate delegate;
    // No options are passed, unlike in the other tests, so tray detection is not stubbed.
    AppShell shell(*fixture.store, delegate, plainViewFactory());
    shell.start();
    QVERIFY(shell.hasTray());
    // The item registers over the session bus, which takes time after start() returns, hence the
    // wait of up to five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!watcher->items().isEmpty(), 5000);
    QCOMPARE(shell.tray()->toolTip(), QStringLiteral("Orvane Tools"));
    QVERIFY(!shell.mainWindow()->isVisible());  // the tray is the way in
    // Taken before the update appears and at the same size as the later image, so a difference
    // means the icon itself changed.
    const QImage before = shell.tray()->icon().pixmap(22, 22).toImage();
    fixture.engine->setTools({makeTool("a", "甲", "1.0.0", "2.0.0")});
    QVERIFY(fixture.loadTools());
    QVERIFY(shell.tray()->icon().pixmap(22, 22).toImage() != before);  // filled, with the count
    // A click opens the popover, which wires the handlers.
    emit shell.tray()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(shell.popover()->isVisible());
    QVERIFY(delegate.isWired());
    QVERIFY(static_cast<bool>(fixture.store->openMainWindowAction()));
}

void AppShellTest::startWithoutTray() {
    StoreFixture fixture;
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    QVERIFY(!shell.hasTray());
    QVERIFY(shell.mainWindow()->isVisible());
    QCOMPARE(lines, QStringList{QStringLiteral("未检测到系统托盘，已改用主窗口")});
    QCOMPARE(fixture.store->bannerMessage(), std::optional<QString>(QStringLiteral("未检测到系统托盘，已改用主窗口")));
    // A notice, neither a success nor an error; the next outcome is no notice.
    QVERIFY(fixture.store->bannerIsNotice());
    QVERIFY(!fixture.store->bannerIsError());
    fixture.store->showBanner(QStringLiteral("完成"), false);
    QVERIFY(!fixture.store->bannerIsNotice());
    // Closing hides; a later start brings it back.
    shell.mainWindow()->close();
    QVERIFY(!shell.mainWindow()->isVisible());
    shell.handOver({{}, {}, true});
    QVERIFY(shell.mainWindow()->isVisible());
}

void AppShellTest::showingWiresTheHandlers() {
    StoreFixture fixture;
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    // Building the shell alone must wire nothing. Checking this first means the later success
    // comes from showMainWindow().
    QVERIFY(!delegate.isWired());
    QVERIFY(!fixture.store->openMainWindowAction());
    shell.showMainWindow();
    QVERIFY(delegate.isWired());
    // Hidden by hand, since otherwise the final visibility check would pass without the opener
    // doing anything.
    shell.mainWindow()->hide();
    // The store's window opener brings it back.
    fixture.store->openMainWindowAction()();
    QVERIFY(shell.mainWindow()->isVisible());
}

void AppShellTest::earlyLinkOpensTheMainWindow() {
    StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0")}});
    AppDelegate delegate;
    AppShell::Options options;
    options.trayAvailable = [] { return true; };  // a tray, so no window opens at start
    AppShell shell(*fixture.store, delegate, plainViewFactory(), options);
    // start() is not called here, so the link itself has to bring up the window. The empty queue
    // then shows that the link was passed on and not left waiting.
    delegate.openURLs({QStringLiteral("orvane-tools://open?tool=board")});
    QVERIFY(shell.mainWindow()->isVisible());
    QVERIFY(delegate.queued().isEmpty());
    // The selection may settle after openURLs() returns, so it is waited for, unlike the window
    // and the queue.
    QVERIFY(fixture.waitFor([&] { return fixture.store->selectedToolId() == std::optional<std::string>("board"); }));
}

void AppShellTest::quitEndsAfterRunningActions() {
    StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0", "2.0.0")}});
    QVERIFY(fixture.loadTools());
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    // Must be taken before perform(), or the update could finish before quit is triggered and
    // nothing would be left to wait for.
    auto latch = fixture.engine->holdActions();
    fixture.store->perform(ToolAction::update("board"));
    // Makes sure the engine has received the update before quitting starts.
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    // Listens before the trigger, so a signal sent too early would be counted as well.
    QSignalSpy quit(&shell, &AppShell::quitRequested);
    shell.action("quit")->trigger();
    QVERIFY(!shell.mainWindow()->isVisible());
    shell.showMainWindow();  // nothing opens while quitting
    QVERIFY(!shell.mainWindow()->isVisible());
    // Runs the event loop briefly to give a premature quit signal the chance to arrive; checking
    // at once would prove little.
    QTest::qWait(30);
    QCOMPARE(quit.count(), 0);
    latch->release();
    // Only the held update stood in the way: once it is released, the signal must come, and just
    // once.
    QTRY_COMPARE(quit.count(), 1);
}

void AppShellTest::quitCancelsAndEndsWithinTheGrace() {
    StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0", "2.0.0")}});
    QVERIFY(fixture.loadTools());
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    // An action that does not return, as a step that cannot stop.
    auto latch = fixture.engine->holdActions();
    fixture.store->perform(ToolAction::update("board"));
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    QtPanelService panels([&shell] { return shell.mainWindow(); });
    std::optional<bool> answer;
    panels.confirm({QStringLiteral("来自链接的请求"), QStringLiteral("x"), QStringLiteral("安装")},
                   [&](bool accepted) { answer = accepted; });
    QTRY_VERIFY(shell.mainWindow()->findChild<QMessageBox*>(QStringLiteral("deepLinkConfirmation")));
    QSignalSpy quitting(&shell, &AppShell::quitting);
    QSignalSpy quit(&shell, &AppShell::quitRequested);
    shell.quit();
    QCOMPARE(quitting.count(), 1);
    QVERIFY(fixture.engine->processGroups()[0]->cancelled());
    QTRY_VERIFY(answer.has_value());  // the question is closed, as cancelled
    QVERIFY(!*answer);
    QTRY_VERIFY(!shell.mainWindow()->findChild<QMessageBox*>(QStringLiteral("deepLinkConfirmation")));
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 5000);
    latch->release();
    QVERIFY(fixture.waitFor([&] { return fixture.store->runningActionCount() == 0; }));
    QCOMPARE(quit.count(), 1);
}

void AppShellTest::quitLetsAReplacementUnderWayFinish() {
    StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0", "2.0.0")}});
    QVERIFY(fixture.loadTools());
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    auto latch = fixture.engine->holdActions();
    fixture.store->perform(ToolAction::update("board"));
    QVERIFY(fixture.waitFor([&] { return fixture.engine->executed().size() == 1; }));
    // As the installer does while it renames the new version into place.
    auto replacing = std::make_optional<platform::ProcessGroup::CriticalStep>(fixture.engine->processGroups()[0].get());
    QVERIFY(fixture.store->inCriticalStep());
    QSignalSpy quit(&shell, &AppShell::quitRequested);
    shell.quit();
    QTest::qWait(int(AppShell::kQuitGrace.count()) + 500);
    QCOMPARE(quit.count(), 0);
    replacing.reset();
    QTRY_COMPARE_WITH_TIMEOUT(quit.count(), 1, 2000);
    latch->release();
    QVERIFY(fixture.waitFor([&] { return fixture.store->runningActionCount() == 0; }));
}

void AppShellTest::firstCloseSaysItKeepsRunning_data() {
    QTest::addColumn<bool>("serverTakesIt");
    QTest::newRow("notification") << true;
    QTest::newRow("no notification server: standard error") << false;
}

void AppShellTest::firstCloseSaysItKeepsRunning() {
    QFETCH(bool, serverTakesIt);
    StoreFixture fixture;
    fixture.center->accepts = serverTakesIt;
    AppDelegate delegate;
    QStringList lines;
    AppShell shell(*fixture.store, delegate, plainViewFactory(), noTray(&lines));
    shell.start();
    lines.clear();
    const QString text = QStringLiteral("Orvane Tools 仍在后台运行：再次打开即可显示主窗口，在菜单中选择“退出”可结束");
    for (int i = 0; i < 3; ++i) {
        shell.mainWindow()->close();
        QTest::qWait(20);  // lets a post's answer arrive before the next close
        shell.showMainWindow();
    }
    if (serverTakesIt) {
        QTRY_COMPARE(fixture.center->posted.size(), std::size_t(1));
        QCOMPARE(fixture.center->posted[0].body, text);
        QVERIFY(lines.isEmpty());
    } else {
        QTRY_COMPARE(lines, QStringList{text});
    }
}

void AppShellTest::notificationBeforeAnyWindow_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("opens");
    QTest::newRow("a tool") << "orvane-tools://open?tool=board" << true;
    QTest::newRow("unknown host") << "orvane-tools://settings" << false;
}

void AppShellTest::notificationBeforeAnyWindow() {
    QFETCH(QString, link);
    QFETCH(bool, opens);
    StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0")}});
    QVERIFY(fixture.loadTools());
    AppDelegate delegate;
    AppShell::Options options;
    options.trayAvailable = [] { return true; };  // no window at start
    AppShell shell(*fixture.store, delegate, plainViewFactory(), options);
    shell.start();
    fixture.center->click(link);
    if (opens) {
        QVERIFY(shell.mainWindow()->isVisible());
        QVERIFY(
            fixture.waitFor([&] { return fixture.store->selectedToolId() == std::optional<std::string>("board"); }));
    } else {
        QTest::qWait(50);
        QVERIFY(!shell.mainWindow()->isVisible());
        QVERIFY(!fixture.store->openMainWindowAction());
    }
}

void AppShellTest::confirmationIsWindowModalWithCancelDefault() {
    QMainWindow window;
    window.resize(600, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QtPanelService panels([&window] { return &window; });
    // Three states are needed: empty means not answered yet, which differs from an answer of
    // false.
    std::optional<bool> answer;
    panels.confirm(
        {QStringLiteral("来自链接的请求"), QStringLiteral("链接请求安装「画板」，是否继续？"), QStringLiteral("安装")},
        [&](bool accepted) { answer = accepted; });
    QMessageBox* box = nullptr;
    // The assignment sits inside the retried condition, so the lookup is repeated until the box
    // exists as a descendant of the window.
    QTRY_VERIFY((box = window.findChild<QMessageBox*>(QStringLiteral("deepLinkConfirmation"))) != nullptr);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->defaultButton()->objectName(), QStringLiteral("cancel"));
    QCOMPARE(box->text(), QStringLiteral("链接请求安装「画板」，是否继续？"));
    // confirm() returns without waiting for the user, so no answer may exist while the box is
    // still open.
    QVERIFY(!answer);
    QTest::keyClick(box, Qt::Key_Return);  // Return takes the default: cancel
    QTRY_VERIFY(answer.has_value());
    QVERIFY(!*answer);
    // Without this, the first answer would satisfy the has_value() wait below before the second
    // box had replied.
    answer.reset();
    panels.confirm({QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("安装")},
                   [&](bool accepted) { answer = accepted; });
    QTRY_VERIFY((box = window.findChild<QMessageBox*>(QStringLiteral("deepLinkConfirmation"))) != nullptr);
    box->findChild<QPushButton*>(QStringLiteral("accept"))->click();
    QTRY_VERIFY(answer.has_value());
    QVERIFY(*answer);
}

int main(int argc, char** argv) {
    // Declared first so that it outlives the application and the tray host. It must also start
    // before them, since the application needs the display and the host needs the bus address.
    VirtualSession session;
    if (!session.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    FakeTrayHost host(session.busAddress());
    watcher = &host.watcher();
    AppShellTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_shell_test.moc"
