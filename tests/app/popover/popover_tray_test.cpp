// The popover from a real tray click: on a virtual X display with a private
// session bus where a fake StatusNotifierWatcher stands in for the desktop's
// tray host. The host's click is the D-Bus call Activate(x, y) on the item.

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QScreen>
#include <QTest>

#include "app/app/app_delegate.hpp"
#include "app/app/app_shell.hpp"
#include "app/popover/menu_bar_popover_view.hpp"
#include "app/support/fake_tray_host.hpp"
#include "app/support/store_fixture.hpp"
#include "app/support/virtual_session.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {
FakeStatusNotifierWatcher* watcher = nullptr;
}

class PopoverTrayTest : public QObject {
    Q_OBJECT
private slots:
    void trayClickOpensThePopoverAndAClickOutsideClosesIt() {
        QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
        StoreFixture fixture({.tools = {makeTool("board", "画板", "1.0.0", "1.0.0", true)}});
        QVERIFY(fixture.loadTools());
        AppDelegate delegate;
        ViewFactory factory = plainViewFactory();
        factory.makePopover = [&fixture](ToolsHubStore& store) -> QWidget* {
            return new MenuBarPopoverView(store, [clock = fixture.clock] { return clock->now(); });
        };
        AppShell shell(*fixture.store, delegate, factory);
        shell.start();
        QVERIFY(shell.hasTray());
        QTRY_VERIFY_WITH_TIMEOUT(!watcher->items().isEmpty(), 5000);
        const QString item = watcher->items().constFirst();

        // The pointer in the bottom-right corner: the popover must still fit on screen.
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        QCursor::setPos(area.bottomRight() - QPoint(3, 3));
        QTRY_COMPARE(QCursor::pos(), area.bottomRight() - QPoint(3, 3));

        auto click = [&] {
            QDBusMessage activate = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                                   QStringLiteral("org.kde.StatusNotifierItem"),
                                                                   QStringLiteral("Activate"));
            activate << area.right() << area.bottom();
            QDBusConnection::sessionBus().asyncCall(activate);
        };
        click();
        auto* popover = qobject_cast<MenuBarPopoverView*>(shell.popover());
        QVERIFY(popover != nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(popover->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(popover));
        QCOMPARE(popover->size(), QSize(412, 560));
        QTRY_VERIFY(area.contains(popover->frameGeometry()));
        QVERIFY(popover->windowFlags().testFlag(Qt::Popup));
        QVERIFY(popover->sectionList()->row(QStringLiteral("running-board")) != nullptr);

        // A press outside the popup closes it.
        QTest::mouseClick(popover->windowHandle(), Qt::LeftButton, {}, QPoint(-40, -40));
        QTRY_VERIFY(!popover->isVisible());

        // Clicking the tray again opens it again; once more closes it.
        click();
        QTRY_VERIFY_WITH_TIMEOUT(popover->isVisible(), 5000);
        click();
        QTRY_VERIFY_WITH_TIMEOUT(!popover->isVisible(), 5000);
    }
};

int main(int argc, char** argv) {
    VirtualSession session;
    if (!session.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    FakeTrayHost host(session.busAddress());
    watcher = &host.watcher();
    PopoverTrayTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "popover_tray_test.moc"
