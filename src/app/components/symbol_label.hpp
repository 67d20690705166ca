#pragma once
// A named symbol drawn in a colour: the one way views show the design's
// symbols, all of them taken from the shell's `SymbolIcons` table. Main thread only.

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;
class QRectF;

namespace orvane::app {

// Draws `name` fitted into `rect`, tinted `colour`.
void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, const QColor& colour);

class SymbolLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)

public:
    // `pixels` is the symbol's edge; `colour` invalid means the primary text colour.
    SymbolLabel(QString name, int pixels, QColor colour = {}, QWidget* parent = nullptr);

    QString symbolName() const { return name_; }
    void setSymbol(QString name, QColor colour);

    QSize sizeHint() const override { return {pixels_, pixels_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    int pixels_;
    QColor colour_;
};

}  // namespace orvane::app
