#include "app/popover/popover_tool_row.hpp"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/app/shown_text.hpp"
#include "app/components/glass_button.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/quit_action_button.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"
#include "app/components/tool_icon_view.hpp"
#include "app/popover/popover_widgets.hpp"

namespace orvane::app {

namespace {

// Stored in primaryKind_ beside the PrimaryControl values, so it must differ from all of those and
// from the initial -1.
constexpr int kSpinner = -2;

// Names, versions and branches come from catalogs, bundles and git.
QString shown(const std::string& s) { return shownText(s); }

// Compares cache keys, not pixels: copies that share their data are equal at once, while the same
// picture decoded twice counts as different and only costs an extra render. Two absent images are
// equal.
bool sameImage(const std::optional<QImage>& a, const std::optional<QImage>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a->cacheKey() == b->cacheKey();
}

}  // namespace

// Each field has to take part, since setInputs skips the render on equality and a field left out
// would go stale on screen. The tool is compared last, after the smaller fields.
bool RowInputs::operator==(const RowInputs& other) const {
    return inRunningGroup == other.inRunningGroup && busy == other.busy && countdown == other.countdown &&
           sameImage(icon, other.icon) && tool == other.tool;
}

// Builds the widgets with blank contents, which the first setInputs fills. The fixed height has to
// equal the step layoutSections uses between rows, or rows would overlap or leave gaps.
PopoverToolRow::PopoverToolRow(QString identity, std::shared_ptr<const RowEnvironment> environment, QWidget* parent)
    : QWidget(parent), identity_(std::move(identity)), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("popoverRow"));
    setFixedHeight(rowHeight);
    setAttribute(Qt::WA_Hover);

    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(10, 7, 10, 7);
    box->setSpacing(10);

    icon_ = new ToolIconView(ManagedTool{}, std::nullopt, 34, this);
    icon_->setObjectName(QStringLiteral("rowIcon"));
    box->addWidget(icon_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->setContentsMargins(0, 0, 0, 0);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(5);
    name_ = new OneLineLabel({}, this);
    name_->setObjectName(QStringLiteral("rowName"));
    style::applyText(name_, style::TextStyle::subheadline, style::Weight::medium);
    englishName_ = new OneLineLabel({}, this);
    englishName_->setObjectName(QStringLiteral("rowEnglishName"));
    style::applyText(englishName_, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
    pin_ = new SymbolLabel(QStringLiteral("pin.fill"), 9, style::foreground(style::Foreground::secondary), this);
    pin_->setObjectName(QStringLiteral("rowPin"));
    nameLine->addWidget(name_, 0);
    nameLine->addWidget(englishName_, 0);
    nameLine->addWidget(pin_, 0, Qt::AlignVCenter);
    nameLine->addStretch(1);

    auto* stateLine = new QHBoxLayout;
    stateLine->setSpacing(6);
    leading_ = new OneLineLabel({}, this);
    leading_->setObjectName(QStringLiteral("rowStateLeading"));
    runningPill_ = new StatusPill(QStringLiteral("运行中"), style::named(style::Named::green), true, this);
    runningPill_->setObjectName(QStringLiteral("rowRunningPill"));
    countdown_ = new OneLineLabel({}, this);
    countdown_->setObjectName(QStringLiteral("rowCountdown"));
    style::applyText(countdown_, style::TextStyle::caption2, style::Weight::regular, style::Foreground::secondary,
                     style::Digits::monospacedDigits);
    updatePill_ = new StatusPill({}, style::named(style::Named::accent), false, this);
    updatePill_->setObjectName(QStringLiteral("rowUpdatePill"));
    changesPill_ = new StatusPill({}, style::named(style::Named::orange), false, this);
    changesPill_->setObjectName(QStringLiteral("rowChangesPill"));
    // Versions and pills keep their width; the countdown and a tagline give way.
    for (QWidget* pill : {static_cast<QWidget*>(runningPill_), static_cast<QWidget*>(updatePill_),
                          static_cast<QWidget*>(changesPill_)}) {
        pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    stateLine->addWidget(leading_);
    stateLine->addWidget(runningPill_);
    stateLine->addWidget(countdown_);
    stateLine->addWidget(updatePill_);
    stateLine->addWidget(changesPill_);
    stateLine->addStretch(1);

    texts->addLayout(nameLine);
    texts->addLayout(stateLine);
    box->addLayout(texts, 1);
    box->addSpacing(4);

    // A layout of its own holds the place between the texts and the menu button, so renderPrimary
    // can replace the control without knowing its position in the row.
    primaryBox_ = new QHBoxLayout;
    primaryBox_->setContentsMargins(0, 0, 0, 0);
    primaryBox_->setSpacing(6);
    box->addLayout(primaryBox_);

    auto* menuButton = new SymbolButton(this);
    menuButton->setObjectName(QStringLiteral("rowMenuButton"));
    menuButton->setIcon(
        symbolIcon(QStringLiteral("ellipsis.circle"), style::foreground(style::Foreground::secondary), 14));
    menuButton->setToolTip(QString());
    connect(menuButton, &QAbstractButton::clicked, this, [this] { popUpMenu(); });
    menuButton_ = menuButton;
    box->addWidget(menuButton_);
}

// rendered_ covers the first call: inputs equal to a default RowInputs would otherwise match
// inputs_, and the row would stay blank.
void PopoverToolRow::setInputs(RowInputs inputs) {
    if (rendered_ && inputs == inputs_) return;
    inputs_ = std::move(inputs);
    render();
}

void PopoverToolRow::render() {
    rendered_ = true;
    const ManagedTool& tool = inputs_.tool;
    icon_->setTool(tool, inputs_.icon);
    name_->setFullText(shown(tool.displayNameZh()));
    const auto english = secondaryName(tool);
    englishName_->setFullText(english ? shown(*english) : QString());
    englishName_->setVisible(english.has_value());
    pin_->setVisible(tool.isPinned);

    const RowStateLine line = rowStateLine(tool, inputs_.inRunningGroup, inputs_.countdown);
    const bool version = line.leadingKind == RowStateLine::Leading::installedVersion ||
                         line.leadingKind == RowStateLine::Leading::availableVersion;
    style::applyText(leading_, style::TextStyle::caption2, style::Weight::regular, style::Foreground::secondary,
                     version ? style::Digits::monospacedDigits : style::Digits::proportional);
    leading_->setFullText(shown(line.leading));
    leading_->setSizePolicy(version ? QSizePolicy::Minimum : QSizePolicy::Preferred, QSizePolicy::Fixed);
    runningPill_->setVisible(line.runningPill);
    countdown_->setFullText(line.countdown ? shown(*line.countdown) : QString());
    countdown_->setVisible(line.countdown.has_value());
    updatePill_->setText(line.updatePill ? shown(*line.updatePill) : QString());
    updatePill_->setVisible(line.updatePill.has_value());
    changesPill_->setText(line.changesPill ? shown(*line.changesPill) : QString());
    changesPill_->setVisible(line.changesPill.has_value());

    renderPrimary();
}

void PopoverToolRow::renderPrimary() {
    const ManagedTool& tool = inputs_.tool;
    const int kind = inputs_.busy ? kSpinner : static_cast<int>(primaryControl(tool));
    const QString name = style::oneLine(shown(tool.displayNameZh()));
    if (kind == primaryKind_ && primary_ != nullptr) {
        // Same control: only the names in its help texts can have changed.
        if (kind == static_cast<int>(PrimaryControl::quitAndSwitch)) {
            if (auto* quit = primary_->findChild<QuitActionButton*>())
                quit->setToolTip(style::plainToolTip("关闭正在运行的 " + name));
            if (auto* sw = primary_->findChild<QAbstractButton*>(QStringLiteral("rowSwitch")))
                sw->setToolTip(style::plainToolTip("切换到 " + name));
        }
        return;
    }
    delete primary_;
    primary_ = nullptr;
    primaryKind_ = kind;

    auto plain = [this](const char* objectName, const QString& text, bool prominent, RowCommand::Kind command) {
        auto* button =
            new GlassButton(text, prominent ? GlassButton::Kind::prominent : GlassButton::Kind::glass, true, {}, this);
        button->setObjectName(QString::fromLatin1(objectName));
        connect(button, &QAbstractButton::clicked, this, [this, command] { run(command); });
        return button;
    };

    switch (kind) {
        case kSpinner: {
            auto* spinner = new BusyIndicator(this);
            spinner->setObjectName(QStringLiteral("rowBusy"));
            primary_ = spinner;
            break;
        }
        case static_cast<int>(PrimaryControl::update):
            primary_ = plain("rowPrimaryUpdate", QStringLiteral("更新"), true, RowCommand::Kind::update);
            break;
        case static_cast<int>(PrimaryControl::open):
            primary_ = plain("rowPrimaryOpen", QStringLiteral("打开"), false, RowCommand::Kind::open);
            break;
        case static_cast<int>(PrimaryControl::install):
            primary_ = plain("rowPrimaryInstall", QStringLiteral("安装"), true, RowCommand::Kind::install);
            break;
        case static_cast<int>(PrimaryControl::build):
            primary_ = plain("rowPrimaryBuild", QStringLiteral("构建"), false, RowCommand::Kind::devBuild);
            break;
        case static_cast<int>(PrimaryControl::quitAndSwitch): {
            auto* pair = new QWidget(this);
            pair->setObjectName(QStringLiteral("rowQuitAndSwitch"));
            auto* box = new QHBoxLayout(pair);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(6);
            auto* quit = new QuitActionButton(
                QStringLiteral("关闭"), "关闭正在运行的 " + name, false, [this] { run(RowCommand::Kind::quit); }, pair);
            quit->setObjectName(QStringLiteral("rowQuit"));
            auto* sw = new SymbolButton(pair);
            sw->setObjectName(QStringLiteral("rowSwitch"));
            sw->setIconSize(QSize(12, 12));
            sw->setIcon(symbolIcon(QStringLiteral("arrow.up.forward.app"),
                                   style::foreground(style::Foreground::secondary), 12));
            sw->setToolTip(style::plainToolTip("切换到 " + name));
            connect(sw, &QAbstractButton::clicked, this, [this] { run(RowCommand::Kind::open); });
            box->addWidget(quit);
            box->addWidget(sw);
            primary_ = pair;
            break;
        }
        default:
            break;
    }
    if (primary_ != nullptr) primaryBox_->addWidget(primary_, 0, Qt::AlignVCenter);
}

void PopoverToolRow::run(RowCommand::Kind kind) {
    if (environment_->run) environment_->run(RowCommand{kind, inputs_.tool, std::nullopt, {}});
}

// Asks for the entries at each call, so the menu fits the tool as it is now; without menuEntries
// the list of entries is empty. Deleting the menu is not arranged here: popUpMenu does that for
// the one it shows.
QMenu* PopoverToolRow::buildMenu() {
    auto* menu = new RowMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    const auto entries = environment_->menuEntries ? environment_->menuEntries(inputs_.tool) : std::vector<MenuEntry>{};
    fillRowMenu(*menu, entries, environment_->run, environment_->symbol);
    return menu;
}

QMenu* PopoverToolRow::popUpMenu() {
    // Closing a visible menu emits aboutToHide at once, so the earlier menu's handler clears
    // openMenu_ before the new menu is stored.
    if (openMenu_) openMenu_->close();
    QMenu* menu = buildMenu();
    openMenu_ = menu;
    // The menu is closed before its chosen action runs; the row (if retired
    // meanwhile) and the menu go at the next turn of the event loop, after it.
    connect(menu, &QMenu::aboutToHide, this, [this, menu] {
        menu->deleteLater();
        // The comparison keeps an older menu that hides late from clearing the pointer to its
        // successor.
        if (openMenu_ == menu) openMenu_.clear();
        if (retired_) deleteLater();
    });
    // popup() returns at once, unlike exec(), so the caller gets the menu while it is still open.
    menu->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
    return menu;
}

// A second call does nothing. Hiding the row does not close its open menu, which is a window of
// its own. deleteLater, rather than delete, lets a handler of this row that is still running
// finish first.
void PopoverToolRow::retire() {
    if (retired_) return;
    retired_ = true;
    hide();
    if (!isMenuOpen()) deleteLater();
}

void PopoverToolRow::paintEvent(QPaintEvent*) {
    if (!hovered_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(3, 0, -3, 0), 10, 10);
    p.fillPath(path, style::withAlpha(style::foreground(style::Foreground::primary), 0.06));
}

// Moving onto a child button does not count as leaving the row in Qt, so the highlight stays while
// the pointer is over the controls.
void PopoverToolRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void PopoverToolRow::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void PopoverToolRow::mouseDoubleClickEvent(QMouseEvent* event) {
    // Two quick clicks on a control are that control's, never the row's.
    for (QWidget* w = childAt(event->position().toPoint()); w != nullptr && w != this; w = w->parentWidget()) {
        // childAt gives the deepest child, which may lie inside a button, so the parents are
        // checked as well, up to the row itself.
        if (qobject_cast<QAbstractButton*>(w) != nullptr) {
            event->accept();
            return;
        }
    }
    event->accept();
    // The command is optional: when doubleClickCommand gives none for the tool, the double click
    // is consumed without effect.
    if (auto command = doubleClickCommand(inputs_.tool); command && environment_->run) environment_->run(*command);
}

}  // namespace orvane::app
