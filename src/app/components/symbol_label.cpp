#include "app/components/symbol_label.hpp"

#include <QPainter>

#include "app/components/style.hpp"

namespace orvane::app {

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour) {
    // Wired to the shell's symbol table once it lands.
    (void)painter;
    (void)rect;
    (void)name;
    (void)colour;
}

SymbolLabel::SymbolLabel(QString name, int pixels, QColor colour, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pixels_(pixels), colour_(std::move(colour)) {
    setFixedSize(pixels_, pixels_);
}

void SymbolLabel::setSymbol(QString name, QColor colour) {
    name_ = std::move(name);
    colour_ = std::move(colour);
    update();
}

void SymbolLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSymbol(p, QRectF(rect()), name_, colour_.isValid() ? colour_ : style::foreground(style::Foreground::primary));
}

}  // namespace orvane::app
