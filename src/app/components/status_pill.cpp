#include "app/components/status_pill.hpp"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QToolTip>
#include <QPainter>
#include <QPainterPath>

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
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void StatusPill::setText(QString text) {
    text = style::oneLine(text);
    if (text == text_) return;
    text_ = std::move(text);
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF fm(pillFont());
    qreal w = 2 * kPadX + fm.horizontalAdvance(text_);
    if (showsDot_) w += kDot + kGap;
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(fm.height() + 2 * kPadY))};
}

QSize StatusPill::minimumSizeHint() const {
    const QFontMetricsF fm(pillFont());
    qreal w = 2 * kPadX + fm.horizontalAdvance(QStringLiteral("…"));
    if (showsDot_) w += kDot + kGap;
    return {static_cast<int>(std::ceil(w)), sizeHint().height()};
}

bool StatusPill::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (isElided()) QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text_, this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, style::withAlpha(style::controlBackground(), 0.85));
    p.setPen(QPen(style::withAlpha(tint_, 0.45), 0.75));
    p.drawPath(capsule);

    qreal x = kPadX;
    if (showsDot_) {
        p.setPen(Qt::NoPen);
        p.setBrush(tint_);
        p.drawEllipse(QRectF(x, (height() - kDot) / 2, kDot, kDot));
        x += kDot + kGap;
    }
    p.setFont(pillFont());
    p.setPen(style::foreground(style::Foreground::primary));
    const QFontMetricsF fm(p.font());
    const QString shown = fm.elidedText(text_, Qt::ElideRight, width() - x - kPadX);
    p.drawText(QRectF(x, 0, width() - x - kPadX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

}  // namespace orvane::app
