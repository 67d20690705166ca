#pragma once
// The store's feedback banner, overlaid at the bottom centre of the main
// window: a green check, an orange triangle or (for a notice) a blue
// information sign and the message, on a glass
// capsule, 16 pixels above the bottom edge. Hidden while there is no message.
// Main thread only.

#include <QWidget>

class QLabel;

namespace orvane::app {

class ToolsHubStore;
class SymbolLabel;

class BannerView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString message READ message)
    Q_PROPERTY(bool isError READ isError)

public:
    explicit BannerView(ToolsHubStore& store, QWidget* overlaid);

    QString message() const;
    bool isError() const { return isError_; }
    // Follows the store and keeps its place over the parent.
    void sync();
    void place();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ToolsHubStore& store_;
    SymbolLabel* symbol_;
    QLabel* text_;
    bool isError_ = false;
};

}  // namespace orvane::app
