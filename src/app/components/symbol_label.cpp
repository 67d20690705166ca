/*
 * Draws a named symbol as a tinted square picture, for the SymbolLabel widget and for callers that
 * bring their own painter. Both go through paintSymbol, which centres the picture in the rectangle
 * and shares one static cache among them.
 */
#include "app/components/symbol_label.hpp"

#include <QHash>
#include <QPainter>
#include <cmath>

#include "app/app/symbol_icons.hpp"
#include "app/components/style.hpp"

namespace orvane::app {

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    if (name.isEmpty() || rect.isEmpty()) return;
    // Rows repaint often: keep each tinted picture once per name, size and colour.
    static QHash<QString, QImage> cache;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int edge = static_cast<int>(std::ceil(std::min(rect.width(), rect.height())));
    const QString key = name + QLatin1Char('|') + QString::number(edge) + QLatin1Char('|') +
                        QString::number(colour.rgba(), 16) + QLatin1Char('|') + QString::number(dpr);
    auto it = cache.find(key);
    if (it == cache.end()) {
        // Empties the whole cache once it holds 513 pictures. This must come before the insert, or
        // the iterator used below would be invalid.
        if (cache.size() > 512) cache.clear();
        it = cache.insert(key, SymbolIcons::image(name, QSize(edge, edge), colour, dpr));
    }
    // A null picture is cached too, so a name without an image is not requested again until the
    // cache is cleared.
    if (it->isNull()) return;
    const QRectF target(rect.center().x() - edge / 2.0, rect.center().y() - edge / 2.0, edge, edge);
    painter.drawImage(target, *it);
}

SymbolLabel::SymbolLabel(QString name, int pixels, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixels_(pixels), colour_(std::move(colour)) {
    setFixedSize(pixels_, pixels_);
}

void SymbolLabel::setSymbol(QString name, QColor colour) {
    name_ = std::move(name);
    colour_ = std::move(colour);
    update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSymbol(p, QRectF(rect()), name_, colour_.isValid() ? colour_ : style::foreground(style::Foreground::primary));
}

}  // namespace orvane::app
