/*
 * Makes a read-only QLineEdit look like a label, without frame, background, padding or focus ring,
 * while selecting and copying still work on the whole text.
 */
#include "app/components/selectable_line.hpp"

#include <QFontMetrics>

#include "app/components/style.hpp"

namespace orvane::app {

SelectableLine::SelectableLine(const QString& text, QWidget* parent) : QLineEdit(style::oneLine(text), parent) {
    setReadOnly(true);
    setFrame(false);
    // Focus comes by click only, which keeps the line out of the Tab order.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setStyleSheet(QStringLiteral("QLineEdit { background: transparent; padding: 0px; }"));
    // Shows the start of a text too long for the field, not its end.
    setCursorPosition(0);
    setToolTip(style::plainToolTip(this->text()));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SelectableLine::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 6, fm.height() + 2};
}

QSize SelectableLine::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 4, fm.height() + 2};
}

}  // namespace orvane::app
