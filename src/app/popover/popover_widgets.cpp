/*
 * Draws small controls by hand: a busy arc, a progress ring and a tool button whose icon can turn,
 * and makes icons from named symbols. The arc and the button share one pattern: an endless
 * animation from 0 to 360 degrees, 900 ms a turn, asks for repaints, and paintEvent draws at the
 * current angle.
 */
#include "app/popover/popover_widgets.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include "app/app/symbol_icons.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// The animation is tied to visibility, so a hidden indicator asks for no repaints.
void BusyIndicator::showEvent(QShowEvent*) { spin_.start(); }
void BusyIndicator::hideEvent(QHideEvent*) { spin_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, 2));
    p.drawEllipse(r);
    QColor arc = palette().color(QPalette::WindowText);
    arc.setAlphaF(0.6);
    p.setPen(QPen(arc, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counterclockwise when positive. The minus sign
    // makes the arc turn clockwise: at 90 degrees the start is -1440.
    const int start = static_cast<int>(-spin_.currentValue().toDouble() * 16);
    p.drawArc(r, start, 100 * 16);
}

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent) { setFixedSize(18, 18); }

void ProgressRing::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    if (value == value_) return;
    value_ = value;
    update();
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    QColor track = palette().color(QPalette::WindowText);
    track.setAlphaF(0.15);
    p.setPen(QPen(track, 2.5));
    p.drawEllipse(r);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2.5, Qt::SolidLine, Qt::RoundCap));
    // Starts at 12 o'clock and runs clockwise: a value of 0.25 gives a span of -1440, a quarter
    // turn to 3 o'clock.
    p.drawArc(r, 90 * 16, -static_cast<int>(value_ * 360 * 16));
}

SymbolButton::SymbolButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setFixedSize(26, 26);
    setIconSize(QSize(14, 14));
    setCursor(Qt::PointingHandCursor);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        angle_ = v.toDouble();
        update();
    });
}

void SymbolButton::setSpinning(bool spinning) {
    if (spinning == isSpinning()) return;
    if (spinning) {
        spin_.start();
    } else {
        spin_.stop();
        // stop() leaves the last angle in place, so without this reset the icon would rest tilted.
        angle_ = 0;
        update();
    }
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QStylePainter p(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QIcon face = option.icon;
    // With icon and text taken out, the style draws only the button's background; the icon is
    // drawn below, since it alone turns.
    option.icon = QIcon();
    option.text.clear();
    p.drawComplexControl(QStyle::CC_ToolButton, option);
    const QSize size = iconSize();
    const QPixmap pixmap = face.pixmap(size, devicePixelRatio(), isEnabled() ? QIcon::Normal : QIcon::Disabled);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(rect().center() + QPointF(0.5, 0.5));
    p.rotate(angle_);
    p.drawPixmap(QPointF(-size.width() / 2.0, -size.height() / 2.0), pixmap);
}

// Holds the symbol at ratios 1 and 2, so QIcon can pick the one that suits the screen. The colour
// is fixed in the pixmaps, so a new colour needs a new icon.
QIcon symbolIcon(const QString& name, const QColor& colour, int pixels) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(QPixmap::fromImage(SymbolIcons::image(name, QSize(pixels, pixels), colour, ratio)));
    }
    return icon;
}

}  // namespace orvane::app
