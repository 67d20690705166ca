#pragma once
// A tool's square icon tile: the given image fitted into a rounded square, or
// a symbol tile when there is none, with a green dot on the bottom-trailing
// corner while the installed app runs. The widget is two pixels larger than
// the tile on each axis so the dot can overhang the corner without the tile
// ever changing size. Reads only what the caller hands in. Main thread only.

#include <QImage>
#include <QWidget>

class QPainter;

#include <optional>
#include <string>

#include "core/models/managed_tool.hpp"

namespace orvane::app {

// The symbol of a tile without an image: the manifest's `iconSymbol` when the
// symbol table has a picture for it, else its category's symbol, else "hammer"
// (also without a manifest), so a tile is never empty.
std::string toolIconSymbol(const ManagedTool& tool);
// The running dot's diameter: 0.23 of the tile, at least 8.
qreal runningDotDiameter(qreal tileSize);

class RunningDot;

class ToolIconView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(bool hasImage READ hasImage)
    Q_PROPERTY(bool showsRunningDot READ showsRunningDot)
    Q_PROPERTY(qreal tileSize READ tileSize)

public:
    ToolIconView(const ManagedTool& tool, std::optional<QImage> image, qreal size, QWidget* parent = nullptr);

    // Redraws for a newer value of the same tool (a running-state change).
    void setTool(const ManagedTool& tool, std::optional<QImage> image);

    QString symbolName() const { return symbol_; }
    bool hasImage() const { return image_.has_value(); }
    bool showsRunningDot() const;
    qreal tileSize() const { return size_; }

    QSize sizeHint() const override;

    // The tile and the dot as the view draws them, for list delegates: the
    // tile fills `tile`; the dot (when the tool runs) overhangs its corner.
    static void paint(QPainter& painter, const QRectF& tile, const ManagedTool& tool,
                      const std::optional<QImage>& image);
    static void paintTile(QPainter& painter, const QRectF& tile, const QString& symbol,
                          const std::optional<QImage>& image);
    static void paintDot(QPainter& painter, const QRectF& circle);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal size_;
    std::optional<QImage> image_;
    QString symbol_;
    RunningDot* dot_;
};

// The dot is its own child so it carries its own tooltip.
class RunningDot : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal diameter READ diameter)

public:
    RunningDot(qreal diameter, QWidget* parent);
    qreal diameter() const { return diameter_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal diameter_;
};

}  // namespace orvane::app
