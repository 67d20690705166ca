#include "app/components/tool_icon_view.hpp"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "app/app/symbol_icons.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {
constexpr qreal kOverhang = 2.0;
constexpr qreal kRing = 1.5;
}  // namespace

std::string toolIconSymbol(const ManagedTool& tool) {
    // A catalog may name any symbol; one without a picture would leave the tile empty.
    auto drawable = [](const std::string& name) { return SymbolIcons::has(QString::fromStdString(name)); };
    if (tool.manifest) {
        if (tool.manifest->iconSymbol && drawable(*tool.manifest->iconSymbol)) return *tool.manifest->iconSymbol;
        std::string category(tool.manifest->category.symbolName());
        if (drawable(category)) return category;
    }
    return "hammer";
}

// A 40-pixel tile gets a 9.2-pixel dot; below about 35 pixels the minimum of 8 takes over.
qreal runningDotDiameter(qreal tileSize) { return std::max(tileSize * 0.23, 8.0); }

ToolIconView::ToolIconView(const ManagedTool& tool, std::optional<QImage> image, qreal size, QWidget* parent)
    : QWidget(parent), size_(size) {
    const int edge = static_cast<int>(std::ceil(size_ + kOverhang));
    setFixedSize(edge, edge);
    const qreal d = runningDotDiameter(size_);
    dot_ = new RunningDot(d, this);
    dot_->setObjectName(QStringLiteral("runningDot"));
    // Aligned with the tile's bottom-trailing corner, then moved 2 right and 2 down.
    const int side = static_cast<int>(std::ceil(d));
    // For a 40-pixel tile the child starts at floor(42 - 9.2) = 32 and is 10 wide, so it ends
    // exactly at the widget's edge of 42.
    dot_->setGeometry(static_cast<int>(std::floor(size_ + kOverhang - d)),
                      static_cast<int>(std::floor(size_ + kOverhang - d)), side, side);
    // Needs dot_ to exist already, since setTool changes its visibility.
    setTool(tool, std::move(image));
}

void ToolIconView::setTool(const ManagedTool& tool, std::optional<QImage> image) {
    image_ = std::move(image);
    // Tests image_ after the move above, not the parameter. An optional that holds a null QImage
    // counts as an image here, so the symbol is empty and paintTile draws just the plain fill.
    symbol_ = image_ ? QString() : QString::fromStdString(toolIconSymbol(tool));
    dot_->setVisible(tool.installed && tool.installed->isRunning);
    update();
}

// Asks isHidden rather than isVisible, because a child of a window that is not shown yet is not
// visible even when it is meant to appear.
bool ToolIconView::showsRunningDot() const { return !dot_->isHidden(); }

QSize ToolIconView::sizeHint() const { return size(); }

void ToolIconView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintTile(p, QRectF(0, 0, size_, size_), symbol_, image_);
}

void ToolIconView::paintTile(QPainter& p, const QRectF& tile, const QString& symbol,
                             const std::optional<QImage>& image) {
    p.save();
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const qreal size = tile.width();
    QPainterPath clip;
    clip.addRoundedRect(tile, size * 0.225, size * 0.225);
    if (image && !image->isNull()) {
        p.setClipPath(clip);
        // Fitted, never cropped: the longer side fills the tile.
        const QSizeF fitted = QSizeF(image->size()).scaled(tile.size(), Qt::KeepAspectRatio);
        // A 100 x 50 image in a 40-pixel tile is scaled to 40 x 20 and centred, leaving 10 pixels
        // free above and below.
        const QRectF target(tile.center().x() - fitted.width() / 2, tile.center().y() - fitted.height() / 2,
                            fitted.width(), fitted.height());
        p.drawImage(target, *image, QRectF(image->rect()));
    } else {
        p.fillPath(clip, style::quaternaryFill());
        const qreal glyph = size * 0.44;
        const QRectF glyphRect(tile.center().x() - glyph / 2, tile.center().y() - glyph / 2, glyph, glyph);
        paintSymbol(p, glyphRect, symbol, style::foreground(style::Foreground::secondary));
    }
    p.restore();
}

void ToolIconView::paintDot(QPainter& p, const QRectF& circle) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(style::named(style::Named::green));
    p.drawEllipse(circle);
    // The ring lies inside the circle.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(style::windowBackground(), kRing));
    // The pen is centred on the outline, so insetting by half its width puts the ring's outer edge
    // on the circle.
    p.drawEllipse(circle.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
    p.restore();
}

void ToolIconView::paint(QPainter& p, const QRectF& tile, const ManagedTool& tool, const std::optional<QImage>& image) {
    paintTile(p, tile, image ? QString() : QString::fromStdString(toolIconSymbol(tool)), image);
    if (tool.installed && tool.installed->isRunning) {
        const qreal d = runningDotDiameter(tile.width());
        // Gives the same place as the child widget: for a 40-pixel tile at the origin the dot runs
        // from 32.8 to 42.
        paintDot(p, QRectF(tile.right() + kOverhang - d, tile.bottom() + kOverhang - d, d, d));
    }
}

RunningDot::RunningDot(qreal diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setToolTip(QStringLiteral("正在运行"));
}

void RunningDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The widget's side is rounded up from the diameter, so the circle is pushed to the bottom
    // right and the spare fraction falls at the top left.
    ToolIconView::paintDot(p, QRectF(width() - diameter_, height() - diameter_, diameter_, diameter_));
}

}  // namespace orvane::app
