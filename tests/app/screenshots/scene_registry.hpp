#pragma once
// Named screenshot scenes. A scene builds what it shows (over a fixture
// store with a fake engine, never the user's data), waits until it is drawn
// and returns the picture; the program saves it as <name>.png.
//
//   ORVANE_SCREENSHOT_SCENE("tray-0") { return trayPicture(0); }
//
// Scenes run one after another in name order, each with a fresh fixture.

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>

#include "app/support/store_fixture.hpp"

namespace orvane::screenshots {

struct SceneContext {
    testing::StoreFixture& fixture;
};

using Scene = std::function<QImage(SceneContext&)>;

std::map<QString, Scene>& scenes();

struct SceneRegistrar {
    SceneRegistrar(const char* name, Scene scene) { scenes().emplace(QString::fromUtf8(name), std::move(scene)); }
};

// Shows `widget`, lets it settle and grabs it as the screen shows it
// (menus and dialogs over it included when `withScreen`).
QImage grabShown(QWidget* widget, bool withScreen = false, int settleMs = 300);
// The whole virtual screen.
QImage grabScreen(int settleMs = 300);
// Crops `image` to the widgets' bounding box on screen (with a margin).
QImage cropTo(const QImage& screen, const QList<QWidget*>& widgets, int margin = 16);

}  // namespace orvane::screenshots

#define ORVANE_SCENE_CONCAT2(a, b) a##b
#define ORVANE_SCENE_CONCAT(a, b) ORVANE_SCENE_CONCAT2(a, b)
#define ORVANE_SCREENSHOT_SCENE(name)                                                             \
    static QImage ORVANE_SCENE_CONCAT(scene_, __LINE__)(::orvane::screenshots::SceneContext&);    \
    static const ::orvane::screenshots::SceneRegistrar ORVANE_SCENE_CONCAT(registrar_, __LINE__)( \
        name, ORVANE_SCENE_CONCAT(scene_, __LINE__));                                             \
    static QImage ORVANE_SCENE_CONCAT(scene_, __LINE__)([[maybe_unused]] ::orvane::screenshots::SceneContext & context)
