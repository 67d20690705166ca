/*
 * Turns a list of sections into a tall column in two steps: layoutSections computes the rectangles
 * from the data and the width alone, then the widget puts headers and rows on them and paints the
 * cards behind. setSections and resizeEvent recompute layout_ and call relayout, while
 * setVisibleBand only calls placeRows, since scrolling moves no rectangle. layout_ must be rebuilt
 * whenever sections_ changes, because its slots refer to sections and tools by index. rows_ maps
 * an identity to its one widget, made when first needed, hidden outside the band and dropped once
 * the identity is no longer listed.
 */
#include "app/popover/popover_section_list.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

#include "app/components/quit_action_button.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 10;
constexpr int kSectionGap = 14;
constexpr int kHeaderHeight = 20;
constexpr int kHeaderGap = 6;
constexpr int kCardPad = 3;
// Rows are made this far beyond the visible band, so a short scroll shows no gap.
constexpr int kBandMargin = 300;

// A 6 × 6 dot in the header's colour.
class HeaderDot : public QWidget {
public:
    explicit HeaderDot(QWidget* parent) : QWidget(parent) { setFixedSize(6, 6); }
    void setColour(QColor colour) {
        colour_ = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(colour_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor colour_;
};

// A value other than green gives the accent colour, none included, so placeHeaders asks only for
// sections that do show a dot.
QColor dotColour(GroupDot dot) {
    return dot == GroupDot::green ? style::named(style::Named::green) : style::named(style::Named::accent);
}

}  // namespace

// Walks down the list with y as the next free pixel. At width 412 the inner width is 388; a first
// section of 2 tools gets its header at y 10, its card at 36 with height 2 * 3 + 2 * 50 = 106, and
// its rows at 39 and 89. A second header would start at 142 + 14 = 156; without one the total
// height is 142 + 10 = 152. An empty list gives 20.
SectionListLayout layoutSections(const std::vector<PopoverSection>& sections, int width) {
    SectionListLayout layout;
    const int inner = std::max(0, width - 2 * kPadX);
    int y = kPadY;
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (s > 0) y += kSectionGap;
        SectionSlot slot;
        slot.header = QRect(kPadX, y, inner, kHeaderHeight);
        y += kHeaderHeight + kHeaderGap;
        const int rows = static_cast<int>(sections[s].tools.size());
        slot.card = QRect(kPadX, y, inner, 2 * kCardPad + rows * PopoverToolRow::rowHeight);
        slot.firstRow = static_cast<int>(layout.rows.size());
        slot.rowCount = rows;
        int rowY = y + kCardPad;
        for (int i = 0; i < rows; ++i) {
            // Slots are added from top to bottom, so layout.rows is sorted by y, which the binary
            // search in placeRows depends on. Identities must be unique over the whole list: two
            // slots with the same one would share a single widget.
            layout.rows.push_back({static_cast<int>(s), i, QRect(kPadX, rowY, inner, PopoverToolRow::rowHeight),
                                   QString::fromStdString(rowIdentity(sections[s].idPrefix, sections[s].tools[i].id))});
            rowY += PopoverToolRow::rowHeight;
        }
        y += slot.card.height();
        layout.sections.push_back(slot);
    }
    layout.height = y + kPadY;
    return layout;
}

// Builds the lasting widgets once and hidden: the empty state and the headers. Tool rows are made
// later, in placeRow. Both inputsFor and quitAll may be empty, as each is tested before its call.
PopoverSectionList::PopoverSectionList(std::shared_ptr<const RowEnvironment> environment, InputsFor inputsFor,
                                       std::function<void()> quitAll, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      inputsFor_(std::move(inputsFor)),
      quitAll_(std::move(quitAll)) {
    setObjectName(QStringLiteral("popoverSections"));

    empty_ = new QWidget(this);
    empty_->setObjectName(QStringLiteral("popoverEmptyState"));
    auto* box = new QVBoxLayout(empty_);
    box->setContentsMargins(kPadX, 52, kPadX, 52);
    box->setSpacing(8);
    auto* symbol =
        new SymbolLabel(QStringLiteral("square.grid.2x2"), 36, style::foreground(style::Foreground::secondary), empty_);
    emptyTitle_ = new QLabel(empty_);
    emptyTitle_->setObjectName(QStringLiteral("popoverEmptyTitle"));
    style::applyText(emptyTitle_, style::TextStyle::title3, style::Weight::semibold);
    emptyDescription_ = new QLabel(empty_);
    emptyDescription_->setObjectName(QStringLiteral("popoverEmptyDescription"));
    style::applyText(emptyDescription_, style::TextStyle::callout, style::Weight::regular,
                     style::Foreground::secondary);
    emptyDescription_->setWordWrap(true);
    for (QLabel* label : {emptyTitle_, emptyDescription_}) label->setAlignment(Qt::AlignHCenter);
    box->addWidget(symbol, 0, Qt::AlignHCenter);
    box->addWidget(emptyTitle_);
    box->addWidget(emptyDescription_);
    box->addStretch(1);
    empty_->hide();

    // One header per group kind, reused across rebuilds.
    for (int kind = 0; kind < 4; ++kind) {
        // The position in headers_ is the value of the group kind, which is how placeHeaders finds
        // a header. Kinds must therefore stay within 0 to 3, and a kind can head only one section
        // at a time.
        auto* header = new QWidget(this);
        header->setObjectName(QStringLiteral("sectionHeader"));
        auto* h = new QHBoxLayout(header);
        h->setContentsMargins(6, 0, 6, 0);
        h->setSpacing(6);
        auto* dot = new HeaderDot(header);
        dot->setObjectName(QStringLiteral("sectionDot"));
        auto* title = new QLabel(header);
        title->setObjectName(QStringLiteral("sectionTitle"));
        style::applyText(title, style::TextStyle::caption, style::Weight::semibold, style::Foreground::secondary);
        auto* count = new QLabel(header);
        count->setObjectName(QStringLiteral("sectionCount"));
        style::applyText(count, style::TextStyle::caption, style::Weight::medium, style::Foreground::secondary,
                         style::Digits::monospacedDigits);
        h->addWidget(dot);
        h->addWidget(title);
        h->addWidget(count);
        h->addStretch(1);
        if (kind == static_cast<int>(PopoverGroupKind::running)) {
            auto* quit = new QuitActionButton(
                QStringLiteral("全部关闭"), QStringLiteral("关闭所有正在运行的 Orvane 应用"), true,
                [this] {
                    if (quitAll_) quitAll_();
                },
                header);
            quit->setObjectName(QStringLiteral("quitAllButton"));
            h->addWidget(quit);
        }
        header->hide();
        headers_.push_back(header);
    }
}

// The layout comes first, because the identities to keep are read from it. Retired rows leave
// rows_ before relayout, so that pass cannot show or reuse a row that is about to be deleted; if
// its identity comes back later, a new widget is made.
void PopoverSectionList::setSections(std::vector<PopoverSection> sections, const EmptyStateTexts& empty) {
    sections_ = std::move(sections);
    layout_ = layoutSections(sections_, width());

    // Retire rows whose identity is no longer listed; the rest stay for reuse.
    QSet<QString> listed;
    listed.reserve(static_cast<qsizetype>(layout_.rows.size()));
    for (const auto& slot : layout_.rows) listed.insert(slot.identity);
    for (auto it = rows_.begin(); it != rows_.end();) {
        if (!listed.contains(it.key())) {
            it.value()->retire();
            it = rows_.erase(it);
        } else {
            ++it;
        }
    }

    emptyTitle_->setText(QString::fromStdString(empty.title));
    emptyDescription_->setText(QString::fromStdString(empty.description));
    empty_->setVisible(sections_.empty());
    setMinimumHeight(sections_.empty() ? 0 : layout_.height);
    updateGeometry();
    // Called directly because no resize event comes to place the new rows when the size stays the
    // same.
    relayout();
}

void PopoverSectionList::setVisibleBand(int top, int height) {
    if (top == bandTop_ && height == bandHeight_) return;
    bandTop_ = top;
    bandHeight_ = height;
    placeRows();
}

PopoverToolRow* PopoverSectionList::row(const QString& identity) const { return rows_.value(identity, nullptr); }

int PopoverSectionList::liveRowCount() const { return static_cast<int>(rows_.size()); }

// Places the row without moving the band, so a row outside it is kept but hidden again at the next
// placeRows, unless its menu is open. Returns null for an identity that is not listed.
PopoverToolRow* PopoverSectionList::ensureRow(const QString& identity) {
    for (const auto& slot : layout_.rows) {
        if (slot.identity == identity) {
            placeRow(slot);
            return row(identity);
        }
    }
    return nullptr;
}

QSize PopoverSectionList::sizeHint() const { return {412, sections_.empty() ? 300 : layout_.height}; }

void PopoverSectionList::resizeEvent(QResizeEvent*) {
    layout_ = layoutSections(sections_, width());
    relayout();
}

void PopoverSectionList::relayout() {
    empty_->setGeometry(0, 0, width(), std::max(height(), empty_->sizeHint().height()));
    placeHeaders();
    placeRows();
    update();
}

void PopoverSectionList::placeHeaders() {
    // Hiding them all first removes the header of a kind that has left the list.
    for (QWidget* header : headers_) header->hide();
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const auto& section = sections_[s];
        QWidget* header = headers_[static_cast<std::size_t>(section.kind)];
        header->findChild<QLabel*>(QStringLiteral("sectionTitle"))->setText(QString::fromStdString(section.title));
        header->findChild<QLabel*>(QStringLiteral("sectionCount"))->setText(QString::number(section.tools.size()));
        // HeaderDot has no Q_OBJECT macro, so it is looked up as a plain QWidget and cast; the
        // name sectionDot must stay with that class alone.
        auto* dot = static_cast<HeaderDot*>(header->findChild<QWidget*>(QStringLiteral("sectionDot")));
        dot->setVisible(section.dot != GroupDot::none);
        if (section.dot != GroupDot::none) dot->setColour(dotColour(section.dot));
        header->setGeometry(layout_.sections[s].header);
        header->show();
    }
}

// Take one long section and a band at 1000 that is 600 high: the limits are 700 and 1900. Row i
// has its top at 39 + 50 * i, so the first one placed is row 13 (bottom 738) and the last is row
// 37 (top 1889), 25 rows however long the list is.
void PopoverSectionList::placeRows() {
    const int top = bandTop_ - kBandMargin;
    const int bottom = bandTop_ + bandHeight_ + kBandMargin;
    // Rows out of the band are parked (hidden, kept for reuse).
    QSet<QString> inBand;
    auto first = std::lower_bound(layout_.rows.begin(), layout_.rows.end(), top,
                                  [](const RowSlot& slot, int y) { return slot.rect.bottom() < y; });
    for (auto it = first; it != layout_.rows.end() && it->rect.top() <= bottom; ++it) {
        inBand.insert(it->identity);
        placeRow(*it);
    }
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        // A row with an open menu stays visible outside the band, since the menu hangs from it.
        if (!inBand.contains(it.key()) && !it.value()->isHidden() && !it.value()->isMenuOpen()) it.value()->hide();
    }
}

// Runs again at each scroll step for rows already in place; setInputs returns early on equal
// inputs, so the repeat does not render them again.
void PopoverSectionList::placeRow(const RowSlot& slot) {
    const auto& section = sections_[static_cast<std::size_t>(slot.section)];
    const ManagedTool& tool = section.tools[static_cast<std::size_t>(slot.index)];
    PopoverToolRow* row = rows_.value(slot.identity, nullptr);
    if (row == nullptr) {
        row = new PopoverToolRow(slot.identity, environment_, this);
        rows_.insert(slot.identity, row);
    }
    row->setInputs(inputsFor_ ? inputsFor_(tool, section.inRunningGroup)
                              : RowInputs{tool, section.inRunningGroup, false, std::nullopt, std::nullopt});
    row->setGeometry(slot.rect);
    // A new child starts hidden too, so this shows fresh rows as well as parked ones.
    if (row->isHidden()) row->show();
}

void PopoverSectionList::paintEvent(QPaintEvent* event) {
    if (sections_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect();
    const QColor cardFill = style::withAlpha(style::controlBackground(), 0.8);
    const QColor cardEdge = style::withAlpha(style::foreground(style::Foreground::primary), 0.08);
    const QColor separator = style::withAlpha(style::foreground(style::Foreground::primary), 0.07);
    for (const auto& slot : layout_.sections) {
        if (!slot.card.intersects(dirty)) continue;
        QPainterPath card;
        // Half of the 0.5 wide stroke falls outside its path, and the inset of 0.25 keeps that
        // half within the card.
        const QRectF r = QRectF(slot.card).adjusted(0.25, 0.25, -0.25, -0.25);
        card.addRoundedRect(r, 14, 14);
        p.fillPath(card, cardFill);
        p.setPen(QPen(cardEdge, 0.5));
        p.drawPath(card);
        // n rows, n - 1 separators: 54 in from the leading edge, 10 from the trailing one.
        for (int i = 1; i < slot.rowCount; ++i) {
            const QRect& above = layout_.rows[static_cast<std::size_t>(slot.firstRow + i - 1)].rect;
            if (above.bottom() + 1 < dirty.top() || above.bottom() > dirty.bottom()) continue;
            // Centred on the boundary between two rows: a row at y 39 has its last pixel at 88, so
            // the line runs from 88.75 to 89.25. The width loses 54 + 10 = 64.
            p.fillRect(QRectF(above.left() + 54, above.bottom() + 0.75, above.width() - 64, 0.5), separator);
        }
    }
}

}  // namespace orvane::app
