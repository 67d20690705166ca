// orvane_screenshots OUTDIR [SCENE...]: saves <scene>.png for every scene (or
// the named ones) into OUTDIR. Meant for scripts/screenshots, which gives it a
// private X display, D-Bus session bus and HOME.

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>

#include "app/app/symbol_icons.hpp"
#include "app/screenshots/scene_registry.hpp"

namespace orvane::screenshots {

// Registrars run during static initialization, in no fixed order across source files. A static
// inside the function exists from the first call, whichever registrar comes first. With emplace,
// the first scene under a name stays.
std::map<QString, Scene>& scenes() {
    static std::map<QString, Scene> registry;
    return registry;
}

QImage grabScreen(int settleMs) {
    QTest::qWait(settleMs);
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->grabWindow(0).toImage() : QImage();
}

// Null and hidden widgets are skipped; if none is left, the whole image comes back. A 200x100
// frame at (100, 100) with margin 16 gives 232x132 at (84, 84), cut at the screen's edges.
QImage cropTo(const QImage& screen, const QList<QWidget*>& widgets, int margin) {
    QRect box;
    for (QWidget* widget : widgets) {
        if (widget && widget->isVisible()) box |= widget->frameGeometry();
    }
    if (box.isNull()) return screen;
    return screen.copy(box.adjusted(-margin, -margin, margin, margin).intersected(screen.rect()));
}

QImage grabShown(QWidget* widget, bool withScreen, int settleMs) {
    widget->show();
    widget->raise();
    widget->activateWindow();
    // The null image returned here makes main() count the scene as failed.
    if (!QTest::qWaitForWindowExposed(widget, 3000)) return {};
    QTest::qWait(settleMs);
    // grab() draws the widget alone. Menus over it appear only in a picture of the screen.
    if (!withScreen) return widget->grab().toImage();
    return cropTo(grabScreen(0), {widget});
}

}  // namespace orvane::screenshots

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Windows are closed after each scene, and closing the last one must not ask the application
    // to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    orvane::app::SymbolIcons::installPropertyWatcher(&application);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: orvane_screenshots OUTDIR [SCENE...]\n");
        return 2;
    }
    const QDir out(arguments[1]);
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const QStringList wanted = arguments.mid(2);
    int failures = 0;
    for (auto& [name, scene] : orvane::screenshots::scenes()) {
        if (!wanted.isEmpty() && !wanted.contains(name)) continue;
        orvane::testing::StoreFixture fixture;
        orvane::screenshots::SceneContext context{fixture};
        const QImage image = scene(context);
        const QString path = out.filePath(name + QStringLiteral(".png"));
        // A failed scene does not stop the others, but the exit code becomes 1.
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "scene %s: no picture\n", qPrintable(name));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(path));
        // Close the windows and let events run while this scene's fixture, which they may show,
        // still exists.
        for (QWidget* window : QApplication::topLevelWidgets()) window->close();
        QTest::qWait(50);
    }
    return failures == 0 ? 0 : 1;
}
