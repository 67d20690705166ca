#pragma once
// A layout that places its items left to right and starts a new line when the
// next one does not fit, so a row of buttons never pushes its page wider than
// its column. Items keep their size hints (a button keeps its whole text);
// each line is centred vertically. An item added with addStretch() takes the
// free space of the line it ends up on, which keeps trailing items at the
// right edge while everything fits on one line; at the start of a wrapped
// line it takes nothing. Main thread only.

#include <QLayout>
#include <QList>

namespace orvane::app {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int horizontalSpacing = 8, int verticalSpacing = 6);
    ~FlowLayout() override;

    void addStretch();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // The widest item: narrower than that nothing fits.
    QSize minimumSize() const override;
    // Everything on one line.
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> items_;
    int hSpacing_;
    int vSpacing_;
};

}  // namespace orvane::app
