/*
 * One number, progress_, drives the look of the widget: enter and leave start the fade, the fade
 * writes progress_ and asks for a repaint, and the colour functions blend from rest to hover by
 * it. The static paint() and naturalSize() take all they need as arguments, so a list delegate can
 * draw the same button without creating one. Symbol size and paddings are written in both and must
 * stay equal.
 */
#include "app/components/quit_action_button.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <cmath>

#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {

constexpr qreal kGap = 4.0;

// Blends each channel in a straight line, alpha included: t = 0 gives `from`, t = 1 gives `to`.
// Between alphas 0.14 and 1.0, t = 0.5 gives 0.57. t is not clamped, so callers keep it within 0
// to 1.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
              lerp(from.alphaF(), to.alphaF()));
    return c;
}

QFont buttonFont(bool compact) {
    return style::font(compact ? style::TextStyle::caption2 : style::TextStyle::caption, style::Weight::medium);
}

}  // namespace

QuitActionButton::QuitActionButton(QString title, QString helpText, bool compact, std::function<void()> action,
                                   QWidget* parent)
    : QAbstractButton(parent), helpText_(std::move(helpText)), compact_(compact), fade_(new QVariantAnimation(this)) {
    setText(style::oneLine(title));
    setToolTip(style::plainToolTip(helpText_));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(buttonFont(compact_));
    fade_->setDuration(140);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        update();
    });
    // An empty function is not connected, because calling it would throw on the first click. The
    // connection owns the moved action for as long as it exists.
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void QuitActionButton::setHovered(bool hovered) {
    // A repeated enter or leave must not restart a fade that is already heading the right way.
    if (hovered == hovered_) return;
    hovered_ = hovered;
    fade_->stop();
    // Starting from the current progress avoids a jump when the pointer turns back midway: leaving
    // at 0.4 fades from 0.4 to 0, still over the full 140 ms.
    fade_->setStartValue(progress_);
    fade_->setEndValue(hovered ? 1.0 : 0.0);
    fade_->start();
}

void QuitActionButton::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QAbstractButton::enterEvent(event);
}

void QuitActionButton::leaveEvent(QEvent* event) {
    setHovered(false);
    QAbstractButton::leaveEvent(event);
}

QColor QuitActionButton::fillColor(qreal hover) {
    return mix(style::withAlpha(style::controlBackground(), 0.92), style::named(style::Named::red), hover);
}
QColor QuitActionButton::borderColor(qreal hover) {
    return mix(style::withAlpha(style::foreground(style::Foreground::primary), 0.14), style::named(style::Named::red),
               hover);
}
QColor QuitActionButton::labelColor(qreal hover) {
    return mix(style::foreground(style::Foreground::primary), Qt::white, hover);
}
QColor QuitActionButton::symbolColor(qreal hover) { return mix(style::named(style::Named::red), Qt::white, hover); }

QColor QuitActionButton::fillColor() const { return fillColor(progress_); }
QColor QuitActionButton::borderColor() const { return borderColor(progress_); }
QColor QuitActionButton::labelColor() const { return labelColor(progress_); }
QColor QuitActionButton::symbolColor() const { return symbolColor(progress_); }

// Compact, with a title 30 wide and font height 12: 16 + 7 + 4 + 30 = 57 wide and 7 + 12 = 19
// high. The taller of symbol and text sets the height.
QSizeF QuitActionButton::naturalSize(const QString& title, bool compact) {
    const QFontMetricsF fm(buttonFont(compact));
    const qreal symbol = compact ? 7.0 : 8.0;
    const qreal padX = compact ? 8.0 : 10.0;
    const qreal padY = compact ? 3.5 : 4.5;
    return {2 * padX + symbol + kGap + fm.horizontalAdvance(title), 2 * padY + std::max(symbol, fm.height())};
}

QSize QuitActionButton::sizeHint() const {
    const QSizeF s = naturalSize(text(), compact_);
    // Rounded up, since a fraction lost here would come off the title's space.
    return {static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))};
}

void QuitActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, QRectF(rect()), text(), compact_, progress_);
}

void QuitActionButton::paint(QPainter& p, const QRectF& rect, const QString& title, bool compact, qreal hover) {
    // Paired with restore() below, so a delegate gets its painter back with its own pen, font and
    // render hints.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Half the 0.75 pen width on each side, which keeps the outline inside the given rect.
    const QRectF r = rect.adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, fillColor(hover));
    p.setPen(QPen(borderColor(hover), 0.75));
    p.drawPath(capsule);

    const qreal symbol = compact ? 7.0 : 8.0;
    const qreal padX = compact ? 8.0 : 10.0;
    paintSymbol(p, QRectF(rect.left() + padX, rect.center().y() - symbol / 2, symbol, symbol),
                QStringLiteral("stop.fill"), symbolColor(hover));
    p.setPen(labelColor(hover));
    p.setFont(buttonFont(compact));
    const qreal x = rect.left() + padX + symbol + kGap;
    // At natural width this leaves the title its own width plus one pixel. Nothing is elided here,
    // so a narrower rect clips the title.
    p.drawText(QRectF(x, rect.top(), rect.right() - x - padX + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
               title);
    p.restore();
}

}  // namespace orvane::app
