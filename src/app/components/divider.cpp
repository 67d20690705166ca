/*
 * Makes a line out of a plain widget: one pixel fixed across, expanding along the orientation, so
 * Horizontal fixes the height. Painting fills the whole rect with the primary foreground at 12 %
 * opacity.
 */
#include "app/components/divider.hpp"

#include <QPainter>

#include "app/components/style.hpp"

namespace orvane::app {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent) {
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), style::withAlpha(style::foreground(style::Foreground::primary), 0.12));
}

}  // namespace orvane::app
