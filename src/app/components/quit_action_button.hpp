#pragma once
// A capsule "quit" button: the "stop.fill" symbol and a title, neutral at
// rest, red with white text while the pointer is over it (cross-faded in
// 0.14 s). One click runs the caller's action once; the button asks nothing
// and decides nothing itself. Main thread only.

#include <QAbstractButton>
#include <QColor>
#include <functional>

class QPainter;
class QVariantAnimation;

namespace orvane::app {

class QuitActionButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString helpText READ helpText)
    Q_PROPERTY(bool compact READ compact)
    Q_PROPERTY(bool hovered READ isHovered)
    Q_PROPERTY(QColor fillColor READ fillColor)
    Q_PROPERTY(QColor borderColor READ borderColor)
    Q_PROPERTY(QColor labelColor READ labelColor)
    Q_PROPERTY(QColor symbolColor READ symbolColor)

public:
    QuitActionButton(QString title, QString helpText, bool compact, std::function<void()> action,
                     QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString helpText() const { return helpText_; }
    bool compact() const { return compact_; }
    bool isHovered() const { return hovered_; }

    // The colours drawn now, part-way through a cross-fade while it runs.
    QColor fillColor() const;
    QColor borderColor() const;
    QColor labelColor() const;
    QColor symbolColor() const;

    QSize sizeHint() const override;

    // The button's drawing, shared with list delegates that paint it in rows;
    // `hover` runs from 0 (at rest) to 1 (pointer over it).
    static QSizeF naturalSize(const QString& title, bool compact);
    static void paint(QPainter& painter, const QRectF& rect, const QString& title, bool compact, qreal hover);
    static QColor fillColor(qreal hover);
    static QColor borderColor(qreal hover);
    static QColor labelColor(qreal hover);
    static QColor symbolColor(qreal hover);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setHovered(bool hovered);

    QString helpText_;
    bool compact_;
    bool hovered_ = false;
    qreal progress_ = 0.0;  // 0 at rest, 1 fully hovered
    QVariantAnimation* fade_;
};

}  // namespace orvane::app
