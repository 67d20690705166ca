#pragma once
// A plain-text label for outside text (names from catalogs and bundles, git
// lines, audit summaries): always one line, with line breaks and control
// characters shown as spaces, elided at the end to the width the layout gives
// it, the whole text in the tooltip whenever it is cut. A hostile name can
// therefore neither stretch a row nor fake extra lines. Main thread only.

#include <QLabel>

namespace orvane::app {

class OneLineLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString fullText READ fullText)
    Q_PROPERTY(bool elided READ isElided)

public:
    explicit OneLineLabel(const QString& text = {}, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    QString fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void relayout();

    QString full_;
};

}  // namespace orvane::app
