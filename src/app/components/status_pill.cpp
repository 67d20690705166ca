/*
 * Draws a pill through the static paint(), which keeps no state, so list delegates can call it for
 * rows that have no widget. naturalSize() and paint() share the padding, dot and gap constants, so
 * measuring and drawing agree. Text is cut only while painting; text_ stays whole for the tooltip
 * and for sizeHint(), against which isElided() compares the current width.
 */
#include "app/components/status_pill.hpp"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <cmath>

#include "app/components/style.hpp"

namespace orvane::app {

namespace {
constexpr qreal kPadX = 7.0;
constexpr qreal kPadY = 2.5;
constexpr qreal kDot = 5.0;
constexpr qreal kGap = 4.0;

QFont pillFont() { return style::font(style::TextStyle::caption2, style::Weight::medium); }
}  // namespace

StatusPill::StatusPill(QString text, QColor tint, bool showsDot, QWidget* parent)
    : QWidget(parent), text_(style::oneLine(text)), tint_(std::move(tint)), showsDot_(showsDot) {
    // Maximum lets a layout shrink the pill but not stretch it past its size hint.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setText(QString text) {
    // Cleaned before the comparison, so a text that comes out the same causes no new layout.
    text = style::oneLine(text);
    if (text == text_) return;
    text_ = std::move(text);
    updateGeometry();
    update();
}

QSizeF StatusPill::naturalSize(const QString& text, bool showsDot) {
    const QFontMetricsF fm(pillFont());
    // A text 40 wide takes 14 + 40 = 54, or 63 with the dot and its gap.
    qreal w = 2 * kPadX + fm.horizontalAdvance(text);
    if (showsDot) w += kDot + kGap;
    return {w, fm.height() + 2 * kPadY};
}

// toSize() rounds to the nearest pixel and may lose up to half of one; the extra pixel makes up
// for it, so 63.4 becomes 64.
QSize StatusPill::sizeHint() const { return naturalSize(text_, showsDot_).toSize() + QSize(1, 1); }

QSize StatusPill::minimumSizeHint() const {
    return {naturalSize(QStringLiteral("…"), showsDot_).toSize().width() + 1, sizeHint().height()};
}

bool StatusPill::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Decided when the tooltip is asked for, because whether the text is cut depends on the
        // width at that moment. An uncut pill also hides a tooltip still on screen.
        if (isElided())
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), style::plainToolTip(text_), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), text_, tint_, showsDot_);
}

void StatusPill::paint(QPainter& p, const QRectF& rect, const QString& text, const QColor& tint, bool showsDot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width, so the border is not cut at the widget's edge.
    const QRectF r = rect.adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, style::withAlpha(style::controlBackground(), 0.85));
    p.setPen(QPen(style::withAlpha(tint, 0.45), 0.75));
    p.drawPath(capsule);

    qreal x = rect.left() + kPadX;
    if (showsDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(x, rect.center().y() - kDot / 2, kDot, kDot));
        x += kDot + kGap;
    }
    p.setFont(pillFont());
    p.setPen(style::foreground(style::Foreground::primary));
    const QFontMetricsF fm(p.font());
    const qreal available = rect.right() - x - kPadX;
    // The half-pixel tolerance keeps rounding from eliding a text that really fits. The drawing
    // rect below is one pixel wider for the same reason.
    const QString shown =
        fm.horizontalAdvance(text) <= available + 0.5 ? text : fm.elidedText(text, Qt::ElideRight, available);
    p.drawText(QRectF(x, rect.top(), available + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    p.restore();
}

}  // namespace orvane::app
