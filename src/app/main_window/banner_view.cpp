#include "app/main_window/banner_view.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "app/app/shown_text.hpp"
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
    connect(&store_, &ToolsHubStore::bannerIsNoticeChanged, this, &BannerView::sync);
    sync();
}

QString BannerView::message() const { return text_->text(); }

void BannerView::sync() {
    const auto& message = store_.bannerMessage();
    isError_ = store_.bannerIsError();
    const style::BannerLook look = style::bannerLook(isError_, store_.bannerIsNotice());
    symbol_->setSymbol(look.symbol, look.colour);
    // Receipts carry outside text (a build's output): shown as the command line shows it.
    text_->setText(shownText(message.value_or(QString()), true));
    setVisible(message.has_value());
    place();
    raise();
}

void BannerView::place() {
    QWidget* host = parentWidget();
    if (!host) return;
    // As wide as the message, at most the window less 32 on each side; then as
    // tall as the wrapped message needs.
    const int chrome = 16 * 2 + 8 + 14;
    // The margins, gap and symbol take 54 pixels, so a 920-pixel host leaves 920 - 64 - 54 = 802
    // for text. The floor of 80 keeps the width positive in a very narrow host.
    const int maxText = std::max(80, host->width() - 64 - chrome);
    const int textWidth = std::min(QFontMetrics(text_->font()).horizontalAdvance(text_->text()) + 2, maxText);
    text_->setFixedWidth(textWidth);
    const int width = textWidth + chrome;
    // The height depends on how the text wraps, so the label's width must be fixed before this.
    const int height = layout()->totalHeightForWidth(width);
    setGeometry((host->width() - width) / 2, host->height() - 16 - height, width, height);
}

bool BannerView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void BannerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Half the height as radius makes the ends semicircles.
    style::paintGlass(p, QRectF(rect()), height() / 2.0, false);
}

}  // namespace orvane::app
