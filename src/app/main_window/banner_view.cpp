#include "app/main_window/banner_view.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/app/tools_hub_store.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

BannerView::BannerView(ToolsHubStore& store, QWidget* overlaid) : QWidget(overlaid), store_(store) {
    setObjectName(QStringLiteral("banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    symbol_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 14);
    symbol_->setObjectName(QStringLiteral("bannerSymbol"));
    row->addWidget(symbol_);
    text_ = new QLabel;
    text_->setObjectName(QStringLiteral("bannerText"));
    style::applyText(text_, style::TextStyle::callout);
    text_->setWordWrap(true);
    row->addWidget(text_, 1);
    overlaid->installEventFilter(this);
    connect(&store_, &ToolsHubStore::bannerMessageChanged, this, &BannerView::sync);
    connect(&store_, &ToolsHubStore::bannerIsErrorChanged, this, &BannerView::sync);
    sync();
}

QString BannerView::message() const { return text_->text(); }

void BannerView::sync() {
    const auto& message = store_.bannerMessage();
    isError_ = store_.bannerIsError();
    symbol_->setSymbol(isError_ ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("checkmark.circle.fill"),
                       style::named(isError_ ? style::Named::orange : style::Named::green));
    text_->setText(message.value_or(QString()));
    setVisible(message.has_value());
    place();
    raise();
}

void BannerView::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    const int maxWidth = std::max(120, host->width() - 64);
    text_->setMaximumWidth(maxWidth - 16 * 2 - 8 - 14);
    const QSize hint = sizeHint().boundedTo(QSize(maxWidth, host->height()));
    const int h = heightForWidth(hint.width()) > 0 ? heightForWidth(hint.width()) : hint.height();
    setGeometry((host->width() - hint.width()) / 2, host->height() - 16 - h, hint.width(), h);
}

bool BannerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void BannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    style::paintGlass(p, QRectF(rect()), height() / 2.0, false);
}

}  // namespace orvane::app
