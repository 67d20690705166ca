#pragma once
// Symbol names (as the views and the catalog use them, "square.grid.2x2")
// turned into icons: one table, symbols/symbols.table, maps each name to a
// breeze icon-theme SVG or one of our own SVGs, all compiled into the app, so
// every machine shows the same picture. Icons are drawn in the palette's text
// colour (disabled ones in its disabled text colour) whenever they are painted.
//
// Widgets may instead carry the dynamic property "symbolName": once
// installPropertyWatcher() ran, buttons, labels and tool buttons get their
// icon from it, also when it changes later. GUI thread only.

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

class QAction;
class QApplication;
class QWidget;

namespace orvane::app {

class SymbolIcons {
public:
    static constexpr const char* kProperty = "symbolName";

    static bool has(const QString& name);
    static QStringList names();
    // Tinted to the palette at paint time; a null icon for an unknown name.
    static QIcon icon(const QString& name);
    // One picture in a given colour (for painting the tray icon and tests).
    static QImage image(const QString& name, QSize size, const QColor& colour, qreal devicePixelRatio = 1.0);

    static void setSymbol(QWidget* widget, const QString& name);
    static void setSymbol(QAction* action, const QString& name);
    // Watches every widget's "symbolName" property.
    static void installPropertyWatcher(QApplication* application);
};

}  // namespace orvane::app
