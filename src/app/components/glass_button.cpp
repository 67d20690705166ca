/*
 * Draws a push button entirely by itself: sizeHint() measures the label and the optional symbol,
 * the fixed size policy holds layouts to that size, and paintEvent() places the same pieces from
 * left to right. Paddings and symbol size are worked out in both methods and must change together,
 * or the text no longer fits its button.
 */
#include "app/components/glass_button.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {
constexpr int kSymbolGap = 5;
}

GlassButton::GlassButton(const QString& text, Kind kind, bool small, const QString& symbol, QWidget* parent)
    : QPushButton(text, parent), kind_(kind), small_(small), symbol_(symbol) {
    setFont(style::font(small_ ? style::TextStyle::caption : style::TextStyle::callout, style::Weight::medium));
    setCursor(Qt::PointingHandCursor);
    // Push buttons in a QDialog are auto-default and may be pressed by Return; this leaves the key
    // to the dialog's other handlers.
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GlassButton::setTextColour(const QColor& colour) {
    textColour_ = colour;
    update();
}

QSize GlassButton::sizeHint() const {
    const QFontMetrics fm(font());
    const int padX = small_ ? 9 : 12;
    const int padY = small_ ? 3 : 5;
    // Small, with a symbol, text 40 wide and font height 14: 18 + 40 + 12 + 5 = 75 wide and 14 + 6
    // = 20 high.
    int w = 2 * padX + fm.horizontalAdvance(text());
    if (!symbol_.isEmpty()) w += fm.height() - 2 + kSymbolGap;
    return {w, fm.height() + 2 * padY};
}

void GlassButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the smoothed edge inside the widget. Half the height as radius
    // gives fully round ends.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    const bool down = isDown();
    // An invalid colour means none was set. The prominent kind replaces either choice with white.
    QColor text = textColour_.isValid() ? textColour_ : style::foreground(style::Foreground::primary);
    switch (kind_) {
        case Kind::glass:
            style::paintGlass(p, r, radius, false);
            if (down) {
                QPainterPath path;
                path.addRoundedRect(r, radius, radius);
                p.fillPath(path, style::withAlpha(style::foreground(style::Foreground::primary), 0.08));
            }
            break;
        case Kind::prominent:
            style::paintGlass(p, r, radius, true);
            if (down) {
                QPainterPath path;
                path.addRoundedRect(r, radius, radius);
                p.fillPath(path, QColor(0, 0, 0, 40));
            }
            text = Qt::white;
            break;
        case Kind::borderless:
            if (down) text = style::withAlpha(text, 0.6);
            break;
    }
    // Comes after the switch so that it dims whatever colour the kind chose, for symbol and text
    // alike.
    if (!isEnabled()) text = style::withAlpha(text, 0.4);
    const QFontMetrics fm(font());
    const int padX = small_ ? 9 : 12;
    int x = padX;
    if (!symbol_.isEmpty()) {
        const int s = fm.height() - 2;
        paintSymbol(p, QRectF(x, (height() - s) / 2.0, s, s), symbol_, text);
        x += s + kSymbolGap;
    }
    p.setPen(text);
    p.setFont(font());
    p.drawText(QRect(x, 0, width() - x - padX + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, this->text());
}

}  // namespace orvane::app
