#include "app/components/selectable_line.hpp"

#include <QFontMetrics>
#include <QPainter>

#include "app/components/style.hpp"

namespace orvane::app {

namespace {
// QLineEdit's own inner margin beside the text.
constexpr int kInnerMargin = 2;
}  // namespace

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

int SelectableLine::textRoom() const { return contentsRect().marginsRemoved(textMargins()).width() - 2 * kInnerMargin; }

bool SelectableLine::isElided() const {
    return !hasFocus() && QFontMetrics(font()).horizontalAdvance(text()) > textRoom();
}

QSize SelectableLine::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2 * kInnerMargin + 2, fm.height() + 2};
}

QSize SelectableLine::minimumSizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("…")) * 4, fm.height() + 2};
}

void SelectableLine::paintEvent(QPaintEvent* event) {
    if (!isElided()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // A field would just cut the text off at its edge.
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect().marginsRemoved(textMargins()).adjusted(kInnerMargin, 0, -kInnerMargin, 0);
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(font()).elidedText(text(), Qt::ElideRight, room.width()));
}

}  // namespace orvane::app
