#pragma once
// Building blocks of the settings tabs: a grouped form (sections with a plain
// header and a rounded card of rows, label left, control right), a switch and
// the kept-versions stepper. Controls report only the user's own clicks;
// setting a value from the store emits nothing. Main thread only.

#include <QAbstractButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace orvane::app {

// An on/off switch. `clicked(bool)` is the user's flip; setChecked is silent.
class SwitchButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void checkStateSet() override { update(); }
};

// One section: a header text over a card of rows.
class FormSection : public QWidget {
    Q_OBJECT
public:
    FormSection(const QString& title, QWidget* parent = nullptr);

    // A row with `label` (may be null) on the left and `control` (may be null) on the right.
    QWidget* addRow(QWidget* label, QWidget* control);
    // A row holding one widget across the whole width.
    QWidget* addWideRow(QWidget* content);
    // A label of two stacked texts, the second small and secondary.
    static QWidget* twoLineLabel(const QString& title, const QString& detail, QWidget* parent);
    static QLabel* plainLabel(const QString& text, QWidget* parent);

    QVBoxLayout* rows() const { return rows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* card_;
    QVBoxLayout* rows_;
};

// "每款工具保留历史回滚版本：N 个" with − and + buttons. The label shows the
// stored value as it is; a step lands inside 1...10 (see stepBackups).
class BackupsStepper : public QWidget {
    Q_OBJECT
public:
    explicit BackupsStepper(QWidget* parent = nullptr);
    void setStoredValue(std::int64_t value);
    QLabel* label() const { return label_; }
    QToolButton* downButton() const { return down_; }
    QToolButton* upButton() const { return up_; }

signals:
    void stepped(std::int64_t newValue);

private:
    void step(int delta);
    std::int64_t stored_ = 0;
    QLabel* label_;
    QToolButton* down_;
    QToolButton* up_;
};

}  // namespace orvane::app
