#include "app/popover/popover_chrome.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app/shown_text.hpp"
#include "app/components/glass_button.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"
#include "app/popover/popover_model.hpp"
#include "app/popover/popover_widgets.hpp"

namespace orvane::app {

// A widget drawn as a glass capsule behind its children.
class GlassCapsule : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Qt paints a parent before its children, so the glass ends up behind whatever the capsule
    // holds. The radius is half the inset height, capped at 18: a widget 30 high has an inset
    // height of 29 and gets 14.5, while one 60 high gets 18.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        style::paintGlass(p, r, std::min(r.height() / 2, 18.0));
    }
};

namespace {

// Opens a painter on the widget, so it may only be called from that widget's own paintEvent. The
// line is half a unit thick and lies inside the widget: at the bottom of a bar 90 high it covers
// 89.5 to 90.
void paintBar(QWidget& widget, bool lineAtTop) {
    QPainter p(&widget);
    p.fillRect(widget.rect(), style::withAlpha(style::windowBackground(), 0.92));
    const qreal y = lineAtTop ? 0 : widget.height() - 0.5;
    p.fillRect(QRectF(0, y, widget.width(), 0.5),
               style::withAlpha(style::foreground(style::Foreground::primary), 0.08));
}

// The button belongs to `parent`, so callers need not delete it. Object and symbol names go
// through fromLatin1 and must stay Latin-1; the help text is a QString because it holds Chinese
// and key symbols.
SymbolButton* headerButton(const char* objectName, const char* symbol, const QString& help, QWidget* parent) {
    auto* button = new SymbolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setIcon(symbolIcon(QString::fromLatin1(symbol), style::foreground(style::Foreground::primary), 12));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(help);
    return button;
}

}  // namespace

// ---- segmented picker ----

SegmentedControl::SegmentedControl(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popoverTabs"));
    setFont(style::font(style::TextStyle::caption, style::Weight::medium));
    // A fixed vertical policy makes the layout use the height from sizeHint, which is measured
    // with the font set just above.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

// Emits nothing, so a selection coming from the store is not reported back as a click. `current`
// is stored unchecked: an index without a segment, such as -1, just leaves every segment
// unselected when painted. The geometry update is needed because new titles change the size hint.
void SegmentedControl::setSegments(const QStringList& titles, int current) {
    if (titles == titles_ && current == current_) return;
    titles_ = titles;
    current_ = current;
    updateGeometry();
    update();
}

// The path for user picks. An index out of range is dropped, while picking the current segment
// again still emits. The selection is stored before the signal, so a slot that reads currentIndex
// or calls setSegments already sees the new value.
void SegmentedControl::choose(int index) {
    if (index < 0 || index >= titles_.size()) return;
    current_ = index;
    update();
    emit activated(index);
}

// Adds 24 to each title's width and sums them: titles 30 and 50 wide give 54 + 74 = 128. With no
// titles the width is 0, but the height still follows the font.
QSize SegmentedControl::sizeHint() const {
    const QFontMetrics fm(font());
    int w = 0;
    for (const QString& t : titles_) w += fm.horizontalAdvance(t) + 24;
    return {w, fm.height() + 10};
}

// Used for both painting and hit testing, so a click selects the segment drawn under it. Widths
// are equal and fractional: 200 split over three titles gives about 66.67 each, with the last
// starting near 133.33. The empty check avoids dividing by zero.
QRectF SegmentedControl::segmentRect(int index) const {
    const qreal w = titles_.isEmpty() ? 0 : qreal(width()) / titles_.size();
    return QRectF(index * w, 0, w, height());
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath track;
    track.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    p.fillPath(track, style::quaternaryFill());
    for (int i = 0; i < titles_.size(); ++i) {
        // The inset leaves a margin of track around the knob; the title is centred in the same
        // inset rectangle.
        const QRectF r = segmentRect(i).adjusted(2, 2, -2, -2);
        if (i == current_) {
            QPainterPath knob;
            knob.addRoundedRect(r, 5.5, 5.5);
            p.fillPath(knob, style::controlBackground());
            p.setPen(QPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.12), 0.5));
            p.drawPath(knob);
        }
        // Sets the pen for each title again, since the knob's thin outline pen would otherwise
        // also draw the text.
        p.setPen(i == current_ ? style::foreground(style::Foreground::primary)
                               : style::foreground(style::Foreground::secondary));
        p.drawText(r, Qt::AlignCenter, titles_[i]);
    }
}

// Acts on the press, not the release. QRectF::contains counts the edges as inside, so a point
// exactly on a shared border goes to the lower index, where the loop stops.
void SegmentedControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < titles_.size(); ++i) {
        if (segmentRect(i).contains(event->position())) {
            choose(i);
            return;
        }
    }
}

// ---- header bar ----

PopoverHeaderBar::PopoverHeaderBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popoverHeader"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(10);

    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    // Created before the search icon, field and clear button because it is their parent; they sit
    // on its painted glass.
    capsule_ = new GlassCapsule(this);
    auto* capsuleBox = new QHBoxLayout(capsule_);
    capsuleBox->setContentsMargins(11, 7, 11, 7);
    capsuleBox->setSpacing(6);
    capsuleBox->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), 12,
                                          style::foreground(style::Foreground::secondary), capsule_));
    search_ = new QLineEdit(capsule_);
    search_->setObjectName(QStringLiteral("popoverSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索工具、中文名或英文名…"));
    // With the frame off, the background transparent and the macOS focus ring disabled, the
    // capsule's glass is the only surface seen around the text.
    search_->setFrame(false);
    search_->setFont(style::font(style::TextStyle::subheadline));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // The stretch of 1 gives the field all spare width, so the icon and the clear button keep
    // their own size.
    capsuleBox->addWidget(search_, 1);
    auto* clear = new QToolButton(capsule_);
    clear->setObjectName(QStringLiteral("popoverSearchClear"));
    clear->setAutoRaise(true);
    clear->setIcon(
        symbolIcon(QStringLiteral("xmark.circle.fill"), style::foreground(style::Foreground::secondary), 12));
    clear->setIconSize(QSize(12, 12));
    clear->setFixedSize(16, 16);
    clear->setCursor(Qt::PointingHandCursor);
    // Matches the empty field at start. The textChanged connection below takes over only once the
    // text changes.
    clear->hide();
    clear_ = clear;
    capsuleBox->addWidget(clear_);
    first->addWidget(capsule_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    refresh_ = headerButton("popoverRefresh", "arrow.clockwise", QStringLiteral("刷新工具与更新状态 (⌘R)"), this);
    auto* main = headerButton("popoverMainWindow", "macwindow", QStringLiteral("打开主管理窗口"), this);
    auto* settings = headerButton("popoverSettings", "gearshape", QStringLiteral("设置 (⌘,)"), this);
    buttons->addWidget(refresh_);
    buttons->addWidget(main);
    buttons->addWidget(settings);
    first->addLayout(buttons);
    column->addLayout(first);

    auto* second = new QHBoxLayout;
    second->setSpacing(8);
    tabs_ = new SegmentedControl(this);
    second->addWidget(tabs_, 1);
    updateAll_ =
        new GlassButton(QString(), GlassButton::Kind::prominent, true, QStringLiteral("arrow.down.circle.fill"), this);
    updateAll_->setObjectName(QStringLiteral("popoverUpdateAll"));
    // Stays hidden, with an empty title, until setUpdatableCount receives at least 1.
    updateAll_->hide();
    second->addWidget(updateAll_);
    column->addLayout(second);

    // Only what the user does leaves the bar: typing, clicking.
    connect(search_, &QLineEdit::textEdited, this, &PopoverHeaderBar::searchEdited);
    // Listens to textChanged rather than textEdited, as the button must also follow text set from
    // code through setSearchText.
    connect(search_, &QLineEdit::textChanged, this,
            [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    // QLineEdit::clear emits textChanged but not textEdited, so searchEdited is sent by hand here.
    // Without it the button would empty the field while listeners kept the old search. The field
    // is cleared first, so they find it already empty.
    connect(clear_, &QAbstractButton::clicked, this, [this] {
        search_->clear();
        emit searchEdited(QString());
    });
    connect(refresh_, &QAbstractButton::clicked, this, &PopoverHeaderBar::refreshClicked);
    connect(main, &QAbstractButton::clicked, this, &PopoverHeaderBar::mainWindowClicked);
    connect(settings, &QAbstractButton::clicked, this, &PopoverHeaderBar::settingsClicked);
    connect(tabs_, &SegmentedControl::activated, this, &PopoverHeaderBar::tabActivated);
    connect(updateAll_, &QAbstractButton::clicked, this, &PopoverHeaderBar::updateAllClicked);
}

// A different text goes through setText, which does not emit textEdited. The clear button is
// therefore updated, but searchEdited stays silent and no loop forms with the store.
void PopoverHeaderBar::setSearchText(const QString& text) {
    if (search_->text() == text) return;
    // Keeps the caret where it is when the store echoes what was typed.
    search_->setText(text);
}

void PopoverHeaderBar::setTabs(const QStringList& titles, int current) { tabs_->setSegments(titles, current); }

void PopoverHeaderBar::setRefreshing(bool refreshing) { refresh_->setSpinning(refreshing); }

// Below 1 the button is hidden and keeps its last title, which is replaced if needed when a count
// returns. A count of 3 gives "全部更新 (3)". The title comparison avoids a new layout pass when the
// same count arrives again.
void PopoverHeaderBar::setUpdatableCount(int count) {
    updateAll_->setVisible(count >= 1);
    if (count >= 1) {
        const QString title = QString::fromStdString(updateAllTitle(count));
        if (updateAll_->text() != title) {
            updateAll_->setText(title);
            updateAll_->updateGeometry();
        }
    }
}

void PopoverHeaderBar::paintEvent(QPaintEvent*) { paintBar(*this, false); }

// ---- bottom chrome ----

class TaskCapsule : public GlassCapsule {
public:
    explicit TaskCapsule(QWidget* parent) : GlassCapsule(parent) {
        setObjectName(QStringLiteral("taskCapsule"));
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(12, 8, 12, 8);
        box->setSpacing(8);
        ring = new ProgressRing(this);
        ring->setObjectName(QStringLiteral("taskRing"));
        box->addWidget(ring);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        title = new OneLineLabel({}, this);
        title->setObjectName(QStringLiteral("taskTitle"));
        style::applyText(title, style::TextStyle::caption, style::Weight::medium);
        message = new OneLineLabel({}, this);
        message->setObjectName(QStringLiteral("taskMessage"));
        style::applyText(message, style::TextStyle::caption2, style::Weight::regular, style::Foreground::secondary);
        lines->addWidget(title);
        lines->addWidget(message);
        box->addLayout(lines, 1);
    }
    void display(const ToolTaskProgress& progress) {
        toolId = progress.toolId;
        setProperty("toolId", QString::fromStdString(progress.toolId));
        ring->setValue(capsuleRingValue(progress));
        title->setFullText(shownText(capsuleTitle(progress)));
        message->setFullText(shownText(progress.message));
    }

    std::string toolId;
    ProgressRing* ring;
    OneLineLabel* title;
    OneLineLabel* message;
};

PopoverBottomChrome::PopoverBottomChrome(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("popoverBottom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    capsuleArea_ = new QWidget(this);
    capsuleArea_->setObjectName(QStringLiteral("popoverCapsules"));
    capsules_ = new QVBoxLayout(capsuleArea_);
    capsules_->setContentsMargins(12, 4, 12, 0);
    capsules_->setSpacing(6);
    moreTasks_ = new QLabel(capsuleArea_);
    moreTasks_->setObjectName(QStringLiteral("popoverMoreTasks"));
    style::applyText(moreTasks_, style::TextStyle::caption, style::Weight::medium, style::Foreground::secondary);
    moreTasks_->setContentsMargins(12, 0, 12, 0);
    moreTasks_->hide();
    capsules_->addWidget(moreTasks_);
    banner_ = new GlassCapsule(capsuleArea_);
    banner_->setObjectName(QStringLiteral("popoverBanner"));
    auto* bannerBox = new QHBoxLayout(banner_);
    bannerBox->setContentsMargins(12, 8, 12, 8);
    bannerBox->setSpacing(6);
    bannerSymbol_ =
        new SymbolLabel(QStringLiteral("checkmark.circle.fill"), 13, style::named(style::Named::green), banner_);
    bannerSymbol_->setObjectName(QStringLiteral("popoverBannerSymbol"));
    bannerText_ = new QLabel(banner_);
    bannerText_->setObjectName(QStringLiteral("popoverBannerText"));
    style::applyText(bannerText_, style::TextStyle::caption, style::Weight::medium);
    bannerText_->setWordWrap(true);
    // Two lines at most; the tooltip keeps the whole message.
    bannerText_->setMaximumHeight(2 * bannerText_->fontMetrics().lineSpacing() + 1);
    bannerText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    bannerBox->addWidget(bannerSymbol_, 0, Qt::AlignTop);
    bannerBox->addWidget(bannerText_, 1);
    capsules_->addWidget(banner_);
    banner_->hide();
    capsuleArea_->hide();
    column->addWidget(capsuleArea_);

    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("popoverFooter"));
    auto* footerBox = new QHBoxLayout(footer_);
    footerBox->setContentsMargins(14, 10, 14, 10);
    footerBox->setSpacing(8);
    auto* name = new QLabel(QStringLiteral("Orvane Tools"), footer_);
    style::applyText(name, style::TextStyle::caption, style::Weight::semibold);
    runningPill_ = new StatusPill({}, style::named(style::Named::green), true, footer_);
    runningPill_->setObjectName(QStringLiteral("footerRunningPill"));
    runningPill_->hide();
    developerPill_ = new StatusPill(QStringLiteral("开发者模式"), style::named(style::Named::accent), false, footer_);
    developerPill_->setObjectName(QStringLiteral("footerDeveloperPill"));
    developerPill_->hide();
    auto* quit = new QToolButton(footer_);
    quit->setObjectName(QStringLiteral("popoverQuit"));
    quit->setText(QStringLiteral("退出"));
    quit->setAutoRaise(true);
    quit->setFont(style::font(style::TextStyle::caption, style::Weight::medium));
    style::setTextColor(quit, style::foreground(style::Foreground::secondary));
    quit->setCursor(Qt::PointingHandCursor);
    connect(quit, &QAbstractButton::clicked, this, &PopoverBottomChrome::quitClicked);
    footerBox->addWidget(name);
    footerBox->addWidget(runningPill_);
    footerBox->addStretch(1);
    footerBox->addWidget(developerPill_);
    footerBox->addWidget(quit);
    column->addWidget(footer_);
}

void PopoverBottomChrome::setTasks(const std::vector<ToolTaskProgress>& tasks) {
    // Reuse capsules in place; their order is the store's.
    const std::size_t shown = std::min(tasks.size(), kMaxTaskCapsules);
    while (tasks_.size() > shown) {
        delete tasks_.back();
        tasks_.pop_back();
    }
    while (tasks_.size() < shown) {
        auto* capsule = new TaskCapsule(capsuleArea_);
        capsules_->insertWidget(static_cast<int>(tasks_.size()), capsule);
        tasks_.push_back(capsule);
    }
    for (std::size_t i = 0; i < shown; ++i) tasks_[i]->display(tasks[i]);

    moreTasks_->setVisible(tasks.size() > shown);
    if (tasks.size() > shown) {
        moreTasks_->setText(QString::fromStdString(moreTasksText(tasks.size() - shown)));
        QStringList hidden;
        for (std::size_t i = shown; i < tasks.size(); ++i) hidden << shownText(capsuleTitle(tasks[i]));
        moreTasks_->setToolTip(style::plainToolTip(hidden.join(u'\n')));
    }
    updateCapsuleArea();
}

void PopoverBottomChrome::setBanner(const std::optional<QString>& message, bool isError, bool isNotice) {
    banner_->setVisible(message.has_value());
    if (message) {
        const style::BannerLook look = style::bannerLook(isError, isNotice);
        bannerSymbol_->setSymbol(look.symbol, look.colour);
        // Messages embed tool names; their own line breaks stay.
        const QString text = shownText(*message, true);
        bannerText_->setText(text);
        bannerText_->setToolTip(style::plainToolTip(text));
    }
    updateCapsuleArea();
}

// A count of 0 hides the running pill without touching its text, so the pill never reads zero.
void PopoverBottomChrome::setFooter(std::size_t runningCount, bool developerMode) {
    runningPill_->setVisible(runningCount > 0);
    if (runningCount > 0) runningPill_->setText(QString::fromStdString(runningPillText(runningCount)));
    developerPill_->setVisible(developerMode);
}

// Asks isHidden, not isVisible. A child of a hidden parent is never visible, so while the strip is
// hidden isVisible would report false for a banner just switched on, and the strip would never
// open for it.
void PopoverBottomChrome::updateCapsuleArea() { capsuleArea_->setVisible(!tasks_.empty() || !banner_->isHidden()); }

void PopoverBottomChrome::paintEvent(QPaintEvent*) {
    // The bar's material lies under the footer only; capsules float over the list.
    QPainter p(this);
    // The footer is a direct child, so its geometry is already in this widget's coordinates. The
    // area above it gets no fill here.
    const QRect bar = footer_->geometry();
    p.fillRect(bar, style::withAlpha(style::windowBackground(), 0.92));
    p.fillRect(QRectF(bar.left(), bar.top(), bar.width(), 0.5),
               style::withAlpha(style::foreground(style::Foreground::primary), 0.08));
}

}  // namespace orvane::app
