#pragma once
// A titled section: a symbol and a title above a framed content area, the
// shape every section of the detail and storage pages takes. Main thread only.

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace orvane::app {

class SectionBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)

public:
    // An empty `symbol` gives a title without one.
    SectionBox(const QString& symbol, const QString& title, QWidget* parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString& title);
    // The framed area's column; its spacing is the caller's.
    QVBoxLayout* content() const { return content_; }

private:
    QString title_;
    QLabel* titleLabel_;
    QVBoxLayout* content_;
};

// A framed area with a translucent rounded fill.
class FramedArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvane::app
