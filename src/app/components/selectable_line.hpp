#pragma once
// Outside text the user may copy (a bundle id, a path): one line, control
// characters shown as spaces, selectable, the whole text copied even when
// the field is narrower than it. Cut to its width it ends in "…" and shows
// the whole text in its tooltip; while it has focus (to select) it shows the
// text as an ordinary field does. Main thread only.

#include <QLineEdit>

namespace orvane::app {

class SelectableLine : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(bool elided READ isElided)
public:
    explicit SelectableLine(const QString& text, QWidget* parent = nullptr);

    // Narrower than its text and not being selected from.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textRoom() const;
};

}  // namespace orvane::app
