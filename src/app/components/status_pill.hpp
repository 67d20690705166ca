#pragma once
// A small capsule label with an optional dot in its tint; the tint also
// colours the border at 45 % opacity. The text is drawn as plain text on one
// line (outside text such as a branch name cannot break it), elided to the
// width it is given, with the whole text in the tooltip when cut. Main thread only.

#include <QColor>
#include <QString>
#include <QWidget>

class QPainter;

namespace orvane::app {

class StatusPill : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text)
    Q_PROPERTY(QColor tint READ tint)
    Q_PROPERTY(bool showsDot READ showsDot)
    Q_PROPERTY(bool elided READ isElided)

public:
    StatusPill(QString text, QColor tint, bool showsDot, QWidget* parent = nullptr);

    QString text() const { return text_; }
    QColor tint() const { return tint_; }
    bool showsDot() const { return showsDot_; }
    // Cut to the width it was given; the tooltip then shows the whole text.
    bool isElided() const { return width() < sizeHint().width(); }
    void setText(QString text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The pill's drawing, shared with list delegates that paint pills in rows.
    static QSizeF naturalSize(const QString& text, bool showsDot);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QColor& tint, bool showsDot);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor tint_;
    bool showsDot_;
};

}  // namespace orvane::app
