/*
 * Builds a fixed placeholder once in the constructor: symbol, title and wrapped description
 * stacked in a column. The strings are also kept as members for the read-only properties; nothing
 * updates the labels afterwards, so different wording needs a new view.
 */
#include "app/main_window/empty_state_view.hpp"

#include <QLabel>
#include <QVBoxLayout>

#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

EmptyStateView::EmptyStateView(QString title, QString symbol, QString description, QWidget* parent)
    : QWidget(parent), title_(std::move(title)), symbol_(std::move(symbol)), description_(std::move(description)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    // Together with the stretch at the end, this shares the spare height equally and keeps the
    // group vertically centred.
    layout->addStretch(1);
    // The colour is worked out here and stored in the label, so a later palette change does not
    // reach it.
    auto* symbolLabel = new SymbolLabel(symbol_, 40, style::foreground(style::Foreground::tertiary));
    layout->addWidget(symbolLabel, 0, Qt::AlignHCenter);
    auto* titleLabel = new QLabel(title_);
    titleLabel->setObjectName(QStringLiteral("emptyStateTitle"));
    style::applyText(titleLabel, style::TextStyle::title3, style::Weight::semibold);
    titleLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(titleLabel);
    auto* descriptionLabel = new QLabel(description_);
    descriptionLabel->setObjectName(QStringLiteral("emptyStateDescription"));
    style::applyText(descriptionLabel, style::TextStyle::callout, style::Weight::regular, style::Foreground::secondary);
    descriptionLabel->setAlignment(Qt::AlignHCenter);
    descriptionLabel->setWordWrap(true);
    layout->addWidget(descriptionLabel);
    layout->addStretch(1);
}

}  // namespace orvane::app
