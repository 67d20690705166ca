#pragma once
// Small painted widgets of the popover: the busy spinner of a row, the task
// capsule's progress ring, and the refresh button whose symbol turns.

#include <QIcon>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWidget>

namespace orvane::app {

// A small indeterminate activity indicator; it animates only while shown.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    QVariantAnimation spin_;
};

// A determinate ring: `value` of 1.0 is a full circle.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double value_ = 0;
};

// A flat 22 × 22 symbol button; `setSpinning(true)` turns its symbol a full
// circle every 0.9 s until spinning stops.
class SymbolButton : public QToolButton {
    Q_OBJECT
public:
    explicit SymbolButton(QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const { return spin_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVariantAnimation spin_;
    double angle_ = 0;
};

// A symbol from the shared table as an icon, tinted `colour`, `pixels` square.
QIcon symbolIcon(const QString& name, const QColor& colour, int pixels);

}  // namespace orvane::app
