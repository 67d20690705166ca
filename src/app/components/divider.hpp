#pragma once
// A one-pixel separator line in the quaternary foreground. Main thread only.

#include <QWidget>

namespace orvane::app {

class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvane::app
