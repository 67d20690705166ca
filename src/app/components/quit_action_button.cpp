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

QColor mix(const QColor& from, const QColor& to, qreal t) {
    const auto lerp = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
    QColor c;
    c.setRgbF(lerp(from.redF(), to.redF()), lerp(from.greenF(), to.greenF()), lerp(from.blueF(), to.blueF()),
              lerp(from.alphaF(), to.alphaF()));
    return c;
}

}  // namespace

QuitActionButton::QuitActionButton(QString title, QString helpText, bool compact, std::function<void()> action,
                                   QWidget* parent)
    : QAbstractButton(parent), compact_(compact), fade_(new QVariantAnimation(this)) {
    setText(style::oneLine(title));
    setToolTip(helpText);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFont(style::font(compact_ ? style::TextStyle::caption2 : style::TextStyle::caption, style::Weight::medium));
    fade_->setDuration(140);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toReal();
        update();
    });
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void QuitActionButton::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    fade_->stop();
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

QColor QuitActionButton::fillColor() const {
    return mix(style::withAlpha(style::controlBackground(), 0.92), style::named(style::Named::red), progress_);
}
QColor QuitActionButton::borderColor() const {
    return mix(style::withAlpha(style::foreground(style::Foreground::primary), 0.14), style::named(style::Named::red),
               progress_);
}
QColor QuitActionButton::labelColor() const {
    return mix(style::foreground(style::Foreground::primary), Qt::white, progress_);
}
QColor QuitActionButton::symbolColor() const { return mix(style::named(style::Named::red), Qt::white, progress_); }

QSize QuitActionButton::sizeHint() const {
    const QFontMetricsF fm(font());
    const qreal symbol = compact_ ? 7.0 : 8.0;
    const qreal padX = compact_ ? 8.0 : 10.0;
    const qreal padY = compact_ ? 3.5 : 4.5;
    const qreal w = 2 * padX + symbol + kGap + fm.horizontalAdvance(text());
    const qreal h = 2 * padY + std::max(symbol, fm.height());
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void QuitActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
    QPainterPath capsule;
    capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(capsule, fillColor());
    p.setPen(QPen(borderColor(), 0.75));
    p.drawPath(capsule);

    const qreal symbol = compact_ ? 7.0 : 8.0;
    const qreal padX = compact_ ? 8.0 : 10.0;
    paintSymbol(p, QRectF(padX, (height() - symbol) / 2, symbol, symbol), QStringLiteral("stop.fill"), symbolColor());
    p.setPen(labelColor());
    p.setFont(font());
    const qreal x = padX + symbol + kGap;
    p.drawText(QRectF(x, 0, width() - x - padX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace orvane::app
