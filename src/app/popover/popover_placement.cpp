#include "app/popover/popover_placement.hpp"

#include <algorithm>

namespace orvane::app {

QRect popoverGeometry(QSize size, std::optional<QRect> trayIcon, QPoint cursor, QRect availableArea) {
    QPoint topLeft;
    if (trayIcon && trayIcon->isValid() && !trayIcon->isEmpty()) {
        topLeft = QPoint(trayIcon->center().x() - size.width() / 2, trayIcon->bottom() + 1);
    } else {
        topLeft = QPoint(cursor.x() - size.width() / 2, cursor.y());
    }
    // A panel at the bottom or a side leaves no room under the icon: clamping
    // then puts the popover just inside the free area, next to the panel.
    const int maxX = availableArea.x() + std::max(0, availableArea.width() - size.width());
    const int maxY = availableArea.y() + std::max(0, availableArea.height() - size.height());
    topLeft.setX(std::clamp(topLeft.x(), availableArea.x(), maxX));
    topLeft.setY(std::clamp(topLeft.y(), availableArea.y(), maxY));
    return QRect(topLeft, size);
}

}  // namespace orvane::app
