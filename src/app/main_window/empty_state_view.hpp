#pragma once
// A centred placeholder: a large symbol, a title and a one-paragraph
// description, shown where a column has nothing to list. Main thread only.

#include <QWidget>

namespace orvane::app {

class EmptyStateView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title)
    Q_PROPERTY(QString symbolName READ symbolName)
    Q_PROPERTY(QString description READ description)

public:
    EmptyStateView(QString title, QString symbol, QString description, QWidget* parent = nullptr);

    QString title() const { return title_; }
    QString symbolName() const { return symbol_; }
    QString description() const { return description_; }

private:
    QString title_;
    QString symbol_;
    QString description_;
};

}  // namespace orvane::app
