#pragma once
// Where the tray popover opens: under the tray icon when the tray reports its
// geometry, else at the pointer; always inside the screen's available area.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace orvane::app {

QRect popoverGeometry(QSize size, std::optional<QRect> trayIcon, QPoint cursor, QRect availableArea);

}  // namespace orvane::app
