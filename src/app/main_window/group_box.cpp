/*
 * Builds a heading row above a framed area and hands that area's layout to callers, who fill it
 * through content(). The frame is a separate widget so that its painted background sits behind the
 * content and not behind the heading.
 */
#include "app/main_window/group_box.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

SectionBox::SectionBox(const QString& symbol, const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(6);
    heading->setContentsMargins(2, 0, 0, 0);
    if (!symbol.isEmpty())
        heading->addWidget(new SymbolLabel(symbol, 13, style::foreground(style::Foreground::primary)));
    titleLabel_ = new QLabel(title_);
    titleLabel_->setObjectName(QStringLiteral("sectionTitle"));
    style::applyText(titleLabel_, style::TextStyle::callout, style::Weight::semibold);
    heading->addWidget(titleLabel_);
    // Takes up the rest of the row, so symbol and title stay together at the leading edge.
    heading->addStretch(1);
    outer->addLayout(heading);
    auto* frame = new FramedArea;
    // Created on the frame, so widgets added through content() become the frame's children.
    content_ = new QVBoxLayout(frame);
    // The box's own inset plus the sections' 4.
    content_->setContentsMargins(14, 12, 14, 12);
    outer->addWidget(frame);
}

// The title is held twice, for the property and in the label; both must change together.
void SectionBox::setTitle(const QString& title) {
    title_ = title;
    titleLabel_->setText(title);
}

void FramedArea::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel of inset keeps the 1-pixel edge inside the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, style::withAlpha(style::foreground(style::Foreground::primary), 0.035));
    p.setPen(QPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.10), 1));
    p.drawPath(path);
}

}  // namespace orvane::app
