/*
 * Reads a table of symbol names once from the compiled resources and draws the matching SVG in a
 * single colour. render() makes the pictures: the icon engine calls it at paint time with a
 * palette colour, so icons follow the theme, while image() passes the caller's colour.
 * PropertyWatcher::apply() puts icons on buttons and labels, called either by setSymbol() or by
 * the application-wide event filter. An unknown name gives a null icon or image.
 */
#include "app/app/symbol_icons.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <memory>

// Outside any namespace, as Qt's resource initialiser requires.
static void initSymbolResources() { Q_INIT_RESOURCE(orvane_symbols); }

namespace orvane::app {

namespace {

// symbol name -> resource path of its SVG
const QHash<QString, QString>& table() {
    // Filled on first use and kept for the life of the process; later calls return the same table.
    static const QHash<QString, QString> entries = [] {
        // The resources must be registered before the file below can be opened.
        initSymbolResources();
        QHash<QString, QString> result;
        QFile file(QStringLiteral(":/orvane/symbols/symbols.table"));
        // Without the table file every name is unknown, and callers get null icons.
        if (!file.open(QIODevice::ReadOnly)) return result;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#')) continue;
            // A line holds a name and a source. "gear own:gear.svg" maps "gear" to
            // ":/orvane/symbols/gear.svg"; a line with one or three parts is skipped.
            const QStringList parts = line.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (parts.size() != 2) continue;
            const QString& source = parts[1];
            if (source.startsWith(QStringLiteral("breeze:"))) {
                result.insert(parts[0], QStringLiteral(":/orvane/breeze/") + source.mid(7));
            } else if (source.startsWith(QStringLiteral("own:"))) {
                result.insert(parts[0], QStringLiteral(":/orvane/symbols/") + source.mid(4));
            }
        }
        return result;
    }();
    return entries;
}

QImage render(const QString& resource, QSize size, const QColor& colour, qreal ratio) {
    // The size is in logical units: 16x16 at ratio 1.5 gives 24x24 pixels, and setting the ratio
    // on the image below makes it count as 16x16 again.
    const QSize pixels = size * ratio;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(resource);
    if (!renderer.isValid()) return {};
    {
        // The inner block ends the painter before the image is changed and returned.
        QPainter painter(&image);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // Keep the shape, take the colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps the alpha already drawn, so the fill colours just the symbol and its soft
        // edges.
        painter.fillRect(image.rect(), colour);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

class TintedSymbolEngine final : public QIconEngine {
public:
    explicit TintedSymbolEngine(QString resource) : resource_(std::move(resource)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // A painter without a device is treated as an ordinary screen.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawImage(rect, render(resource_, rect.size(), colourFor(mode, state), ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return QPixmap::fromImage(render(resource_, size, colourFor(mode, state), 1.0));
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap result = QPixmap::fromImage(render(resource_, size, colourFor(mode, state), scale));
        return result;
    }
    QIconEngine* clone() const override { return new TintedSymbolEngine(resource_); }
    QString key() const override { return QStringLiteral("orvane-symbol"); }

private:
    // Read from the palette on each call, so a theme change shows at the next paint. The on/off
    // state makes no difference.
    static QColor colourFor(QIcon::Mode mode, QIcon::State) {
        const QPalette palette = QGuiApplication::palette();
        if (mode == QIcon::Disabled) return palette.color(QPalette::Disabled, QPalette::WindowText);
        if (mode == QIcon::Selected) return palette.color(QPalette::Active, QPalette::HighlightedText);
        return palette.color(QPalette::Active, QPalette::WindowText);
    }

    QString resource_;
};

class PropertyWatcher final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::DynamicPropertyChange) {
            auto* change = static_cast<QDynamicPropertyChangeEvent*>(event);
            if (change->propertyName() == SymbolIcons::kProperty && watched->isWidgetType()) {
                apply(static_cast<QWidget*>(watched));
            }
        }
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }

public:
    static void apply(QWidget* widget) {
        const QString name = widget->property(SymbolIcons::kProperty).toString();
        const QIcon icon = SymbolIcons::icon(name);
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            button->setIcon(icon);
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            // A label takes a pixmap, not an icon, so the symbol is drawn here as a square as high
            // as the label's text.
            const int side = label->fontMetrics().height();
            label->setPixmap(icon.pixmap(QSize(side, side), label->devicePixelRatioF()));
        }
    }
};

}  // namespace

bool SymbolIcons::has(const QString& name) { return table().contains(name); }

QStringList SymbolIcons::names() { return table().keys(); }

QIcon SymbolIcons::icon(const QString& name) {
    auto found = table().constFind(name);
    if (found == table().constEnd()) return {};
    return QIcon(new TintedSymbolEngine(found.value()));
}

QImage SymbolIcons::image(const QString& name, QSize size, const QColor& colour, qreal devicePixelRatio) {
    auto found = table().constFind(name);
    if (found == table().constEnd()) return {};
    return render(found.value(), size, colour, devicePixelRatio);
}

void SymbolIcons::setSymbol(QWidget* widget, const QString& name) {
    widget->setProperty(kProperty, name);
    // Applied directly, so the icon appears even when no watcher is installed.
    PropertyWatcher::apply(widget);
}

void SymbolIcons::setSymbol(QAction* action, const QString& name) {
    action->setProperty(kProperty, name);
    // The watcher handles widgets alone, so an action gets its icon here.
    action->setIcon(icon(name));
}

void SymbolIcons::installPropertyWatcher(QApplication* application) {
    static PropertyWatcher* watcher = nullptr;
    // A second filter would set each icon twice, so later calls do nothing.
    if (watcher) return;
    watcher = new PropertyWatcher(application);
    application->installEventFilter(watcher);
}

}  // namespace orvane::app
