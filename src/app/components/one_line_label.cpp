/*
 * Keeps the whole line in full_ and hands QLabel only as much as fits. The size hint is measured
 * from full_, so a cut label still asks for its full width and can grow back. relayout() follows
 * each change of text, size or font.
 */
#include "app/components/one_line_label.hpp"

#include <QEvent>
#include <QFontMetrics>

#include "app/components/style.hpp"

namespace orvane::app {

OneLineLabel::OneLineLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFullText(text);
}

void OneLineLabel::setFullText(const QString& text) {
    const QString line = style::oneLine(text);
    // full_ starts null, and a null string equals an empty one; the second test lets a first empty
    // text through.
    if (line == full_ && !full_.isNull()) return;
    full_ = line;
    updateGeometry();
    relayout();
}

QSize OneLineLabel::sizeHint() const {
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(full_) + m.left() + m.right() + 2 * margin() + 1,
            fm.height() + m.top() + m.bottom() + 2 * margin()};
}

QSize OneLineLabel::minimumSizeHint() const {
    // Two ellipses wide, so a layout may shrink the label far below its text.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 2, sizeHint().height()};
}

void OneLineLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    relayout();
}

void OneLineLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        relayout();
    }
}

void OneLineLabel::relayout() {
    const QFontMetrics fm(font());
    const int available = contentsRect().width() - 2 * margin();
    const QString shown =
        fm.horizontalAdvance(full_) <= available ? full_ : fm.elidedText(full_, Qt::ElideRight, available);
    // QLabel::setText() can ask for a new layout, so equal text is skipped to keep a resize from
    // causing another.
    if (shown != text()) QLabel::setText(shown);
    setToolTip(shown == full_ ? QString() : style::plainToolTip(full_));
}

}  // namespace orvane::app
