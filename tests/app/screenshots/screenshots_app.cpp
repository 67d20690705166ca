// Scenes of the app shell: the tray icon, the link confirmation, the app menu
// and the start without a tray.

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QTest>

#include "app/app/app_delegate.hpp"
#include "app/app/app_shell.hpp"
#include "app/app/platform/qt_panel_service.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/screenshots/scene_registry.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::screenshots;
using namespace orvane::testing;

namespace {

// The tray icon as a dark panel shows it, at twice the panel's 22 px.
QImage trayPicture(int count) {
    // Sizes are in logical units: at scale 4 the 96 by 40 strip holds 384 by 160 pixels.
    const int side = 22;
    const qreal scale = 4.0;
    QImage strip(QSize(96, 40) * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that the drawing below is in logical units and not in
    // pixels.
    strip.setDevicePixelRatio(scale);
    strip.fill(QColor(0x2a, 0x2e, 0x32));
    QPainter painter(&strip);
    const QImage icon = AppShell::trayImage(count, QColor(0xfc, 0xfc, 0xfc), side, scale);
    // Centres the icon: with a side of 22 it starts at (37, 9).
    painter.drawImage(QPointF((96 - side) / 2.0, (40 - side) / 2.0), icon);
    return strip;
}

std::vector<ManagedTool> sampleTools() {
    return {makeTool("pintra", "Pintra 画板", std::nullopt, "1.4.0"),
            makeTool("fennic", "Fennic 截图", "2.0.0", "2.1.0", true)};
}

// The shell with the real main window, as the app starts.
ViewFactory mainWindowFactory(StoreFixture& fixture) {
    // Just the main window is replaced; the other views stay those of plainViewFactory.
    ViewFactory factory = plainViewFactory();
    // The lambda keeps a reference to the fixture, so the fixture has to outlive the factory and
    // the shell built with it.
    factory.makeMainWindow = [&fixture](ToolsHubStore& store) -> QWidget* {
        return new MainWindow(store, fixture.panels.get());
    };
    return factory;
}

}  // namespace

ORVANE_SCREENSHOT_SCENE("tray-0") { return trayPicture(0); }
ORVANE_SCREENSHOT_SCENE("tray-1") { return trayPicture(1); }
ORVANE_SCREENSHOT_SCENE("tray-23") { return trayPicture(23); }

ORVANE_SCREENSHOT_SCENE("no-tray") {
    AppDelegate delegate;
    AppShell::Options options;
    // Answering false sends the shell down its path without a tray, whatever the machine running
    // the scene offers.
    options.trayAvailable = [] { return false; };
    options.reportLine = [](const QString&) {};
    auto* shell = new AppShell(*context.fixture.store, delegate, mainWindowFactory(context.fixture), options);
    shell->start();
    QWidget* window = shell->mainWindow();
    window->move(40, 40);
    QImage image = grabShown(window, true, 500);
    // The shell goes while the delegate it was given, a local of this scene, still exists.
    delete shell;
    return image;
}

ORVANE_SCREENSHOT_SCENE("menu-app") {
    AppDelegate delegate;
    AppShell::Options options;
    options.trayAvailable = [] { return false; };
    options.reportLine = [](const QString&) {};
    context.fixture.engine->setTools(sampleTools());
    context.fixture.loadTools();
    auto* shell = new AppShell(*context.fixture.store, delegate, mainWindowFactory(context.fixture), options);
    shell->start();
    auto* window = qobject_cast<QMainWindow*>(shell->mainWindow());
    window->move(40, 40);
    // This picture is dropped: the call puts the window on screen, because the menu's position
    // below depends on a laid-out menu bar.
    grabShown(window, false, 300);
    const QRect item = window->menuBar()->actionGeometry(shell->appMenu()->menuAction());
    // The lower left corner of the menu's title, in screen coordinates, is where a click would
    // open it.
    shell->appMenu()->popup(window->menuBar()->mapToGlobal(item.bottomLeft()));
    // popup() returns at once, so the scene waits up to 3 s and gives an empty image if the menu
    // does not appear.
    if (!QTest::qWaitForWindowExposed(shell->appMenu(), 3000)) return {};
    const QImage screen = grabScreen(400);
    // The menu is a window of its own, so the whole screen is grabbed and then cut to the two.
    QImage image = cropTo(screen, {window, shell->appMenu()});
    shell->appMenu()->hide();
    delete shell;
    return image;
}

ORVANE_SCREENSHOT_SCENE("deeplink-confirm") {
    StoreFixture& fixture = context.fixture;
    fixture.engine->setTools(sampleTools());
    fixture.loadTools();
    AppDelegate delegate;
    AppShell::Options options;
    options.trayAvailable = [] { return false; };
    options.reportLine = [](const QString&) {};
    auto* shell = new AppShell(*fixture.store, delegate, mainWindowFactory(fixture), options);
    shell->start();
    QWidget* window = shell->mainWindow();
    window->move(40, 40);
    grabShown(window, false, 300);
    // The real dialog, over the main window.
    QtPanelService panels([window] { return window; });
    Confirmation question;
    question.title = QStringLiteral("来自链接的请求");
    question.text = QStringLiteral("链接请求安装「Pintra 画板」，是否继续？");
    question.acceptLabel = QStringLiteral("安装");
    panels.confirm(question, [](bool) {});
    // Runs the event loop for a while so that the dialog can appear and paint.
    QTest::qWait(300);
    // Looked up by object name among the window's descendants; null if it is not there, hence the
    // check before close().
    QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("deepLinkConfirmation"));
    QImage image = cropTo(grabScreen(400), {window, dialog});
    if (dialog) dialog->close();
    delete shell;
    return image;
}
