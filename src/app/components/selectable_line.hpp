#pragma once
// Outside text the user may copy (a bundle id, a path): one line, control
// characters shown as spaces, selectable, the whole text copied even when
// the field is narrower than it. Main thread only.

#include <QLineEdit>

namespace orvane::app {

class SelectableLine : public QLineEdit {
    Q_OBJECT
public:
    explicit SelectableLine(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

}  // namespace orvane::app
