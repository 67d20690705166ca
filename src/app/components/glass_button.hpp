#pragma once
// Push buttons in the design's button styles: glass (a translucent rounded
// fill), glass prominent and bordered prominent (accent-filled, white text),
// and borderless (text only, for destructive extras such as "强制退出").
// An optional leading symbol. Main thread only.

#include <QColor>
#include <QPushButton>

namespace orvane::app {

class GlassButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(bool prominent READ prominent)

public:
    enum class Kind { glass, prominent, borderless };

    GlassButton(const QString& text, Kind kind, bool small = false, const QString& symbol = {},
                QWidget* parent = nullptr);

    QString symbolName() const { return symbol_; }
    bool prominent() const { return kind_ == Kind::prominent; }
    // Borderless buttons take a text colour (red for destructive ones).
    void setTextColour(const QColor& colour);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    bool small_;
    QString symbol_;
    QColor textColour_;
};

}  // namespace orvane::app
