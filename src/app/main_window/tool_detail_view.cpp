#include "app/main_window/tool_detail_view.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "app/app/shown_text.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/divider.hpp"
#include "app/components/flow_layout.hpp"
#include "app/components/glass_button.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/quit_action_button.hpp"
#include "app/components/selectable_line.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"
#include "app/components/tool_icon_view.hpp"
#include "app/main_window/group_box.hpp"
#include "core/text/percent.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

namespace {

using style::Digits;
using style::Foreground;
using style::Named;
using style::TextStyle;
using style::Weight;

QString q(const std::string& s) { return QString::fromStdString(s); }
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// Text from catalogs, bundles, sources and builds, as every label shows it.
QString shown(const std::string& s) { return shownText(s); }

// Without a `name` the label gets no object name; the other helpers below require one.
QLabel* label(const QString& text, TextStyle textStyle, Weight weight = Weight::regular,
              Foreground level = Foreground::primary, Digits digits = Digits::proportional,
              const char* name = nullptr) {
    auto* l = new QLabel(text);
    style::applyText(l, textStyle, weight, level, digits);
    if (name) l->setObjectName(QString::fromUtf8(name));
    return l;
}

OneLineLabel* line(const QString& text, TextStyle textStyle, Weight weight, Foreground level, Digits digits,
                   const char* name) {
    auto* l = new OneLineLabel(text);
    style::applyText(l, textStyle, weight, level, digits);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

SelectableLine* selectable(const QString& text, TextStyle textStyle, Foreground level, const char* name) {
    auto* l = new SelectableLine(text);
    l->setFont(style::font(textStyle, Weight::regular, Digits::monospaced));
    style::setTextColor(l, style::foreground(level));
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

GlassButton* button(const QString& text, GlassButton::Kind kind, bool small, const char* name,
                    const QString& symbol = {}) {
    auto* b = new GlassButton(text, kind, small, symbol);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

// A labelled row of a section: the label in a fixed column, then the content.
QHBoxLayout* labelledRow(QVBoxLayout* column, const QString& text, int spacing) {
    auto* row = new QHBoxLayout;
    row->setSpacing(spacing);
    auto* name = label(text, TextStyle::callout, Weight::regular, Foreground::secondary);
    // One fixed width makes the contents of all rows start at the same x, across sections too. The
    // caller fills the returned row and adds its own stretch when the content should stay at the
    // left.
    name->setFixedWidth(92);
    row->addWidget(name);
    column->addLayout(row);
    return row;
}

// A labelled row whose content wraps onto further lines in a narrow column.
FlowLayout* labelledFlow(QVBoxLayout* column, const QString& text, int spacing) {
    auto* flow = new FlowLayout(nullptr, spacing, 6);
    labelledRow(column, text, spacing)->addLayout(flow, 1);
    return flow;
}

// The switch has no default, so a compiler can warn when a new state lacks a text. The return
// after it covers a value outside the enumeration.
QString signaturePillText(CodeSignState state) {
    switch (state) {
        case CodeSignState::developerID:
            return QStringLiteral("Developer ID 已签名");
        case CodeSignState::adHoc:
            return QStringLiteral("本地 Ad-Hoc 签名");
        case CodeSignState::unsigned_:
            return QStringLiteral("未签名");
        case CodeSignState::invalid:
            return QStringLiteral("签名异常");
        case CodeSignState::unknown:
            return QStringLiteral("未知");
    }
    return QStringLiteral("未知");
}

QColor signatureTint(CodeSignState state) {
    switch (state) {
        case CodeSignState::developerID:
            return style::named(Named::green);
        case CodeSignState::adHoc:
            return style::named(Named::orange);
        // Unsigned, invalid and unknown signatures share red, and so would a state added later
        // until it gets its own case.
        default:
            return style::named(Named::red);
    }
}

QString permissionTitle(const std::string& key) {
    if (key == "screenRecording") return QStringLiteral("屏幕录制权限");
    if (key == "accessibility") return QStringLiteral("辅助功能权限");
    if (key == "fullDiskAccess") return QStringLiteral("完全磁盘访问");
    return shown(key);
}

}  // namespace

// Looks for a task under the tool's id first and then under its bundle identifier, so the id wins
// if both have one. The result points into the store's map and is null when neither key is there.
// Use it at once, as `syncLiveTask` does, and do not keep it across a change of the tasks.
const ToolTaskProgress* activeTaskFor(const ToolsHubStore& store, const ManagedTool& tool) {
    const auto& tasks = store.activeTasks();
    if (auto it = tasks.find(tool.id); it != tasks.end()) return &it->second;
    if (auto it = tasks.find(tool.bundleId); it != tasks.end()) return &it->second;
    return nullptr;
}

// ---- Live task ------------------------------------------------------------------

LiveTaskSection::LiveTaskSection(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("liveTaskSection"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new SectionBox(QString(), QStringLiteral("实时任务进度"));
    outer->addWidget(box);
    QVBoxLayout* column = box->content();
    column->setSpacing(8);

    auto* phaseRow = new QHBoxLayout;
    phaseRow->addWidget(
        new SymbolLabel(QStringLiteral("gearshape.2.fill"), 12, style::foreground(Foreground::primary)));
    phase_ = label({}, TextStyle::subheadline, Weight::medium, Foreground::primary, Digits::proportional, "taskPhase");
    phaseRow->addWidget(phase_);
    phaseRow->addStretch(1);
    percent_ =
        label({}, TextStyle::caption, Weight::regular, Foreground::secondary, Digits::monospacedDigits, "taskPercent");
    // Wide enough for "100%", so a changing number never relayouts the page.
    percent_->setMinimumWidth(QFontMetrics(percent_->font()).horizontalAdvance(QStringLiteral("100%")) + 2);
    percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    phaseRow->addWidget(percent_);
    column->addLayout(phaseRow);

    bar_ = new QProgressBar;
    bar_->setObjectName(QStringLiteral("taskProgress"));
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    column->addWidget(bar_);

    message_ = new OneLineLabel;
    style::applyText(message_, TextStyle::caption, Weight::regular, Foreground::secondary);
    message_->setObjectName(QStringLiteral("taskMessage"));
    column->addWidget(message_);

    log_ = new QPlainTextEdit;
    log_->setObjectName(QStringLiteral("taskLog"));
    log_->setReadOnly(true);
    log_->setMaximumHeight(140);
    // Without wrapping, a log line keeps to one row and long ones scroll sideways.
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setFont(style::font(TextStyle::caption2, Weight::regular, Digits::monospaced));
    log_->setFrameShape(QFrame::NoFrame);
    // The quaternary style at 0.45 on a rounded rectangle of radius 8.
    const QColor fill = style::withAlpha(style::foreground(Foreground::quaternary), 0.45);
    const QColor ink = style::foreground(Foreground::secondary);
    log_->setStyleSheet(
        QStringLiteral(
            "QPlainTextEdit { background: rgba(%1,%2,%3,%4); border-radius: 8px; color: rgba(%5,%6,%7,%8); }")
            .arg(fill.red())
            .arg(fill.green())
            .arg(fill.blue())
            .arg(fill.alpha())
            .arg(ink.red())
            .arg(ink.green())
            .arg(ink.blue())
            .arg(ink.alpha()));
    log_->document()->setDocumentMargin(8);
    column->addWidget(log_);
}

void LiveTaskSection::show(const ToolTaskProgress& task) {
    phase_->setText(q(task.phase.rawValue()));
    // A fraction that is not a finite number counts as none.
    const std::optional<int> percent = task.fraction ? text::wholePercent(*task.fraction) : std::nullopt;
    percent_->setVisible(percent.has_value());
    if (percent) {
        percent_->setText(QString::number(*percent) + QStringLiteral("%"));
        bar_->setRange(0, 1000);
        bar_->setValue(static_cast<int>(std::clamp(*task.fraction, 0.0, 1.0) * 1000.0));
    } else {
        bar_->setRange(0, 0);  // busy indicator
        bar_->setValue(0);
    }
    static_cast<OneLineLabel*>(message_)->setFullText(shown(task.message));
    log_->setVisible(!task.logLines.empty());
    if (task.logLines != shownLines_) {
        QScrollBar* scroll = log_->verticalScrollBar();
        const bool atEnd = scroll->value() == scroll->maximum();
        const auto& next = task.logLines;
        // The engine sends the last lines of a growing log: usually the shown
        // lines minus a few at the top plus a few at the bottom. Then only those
        // are removed and appended, rather than laying out every line again.
        std::size_t dropped = 0;
        bool shifted = false;
        for (; dropped <= std::min<std::size_t>(shownLines_.size(), 16); ++dropped) {
            const std::size_t kept = shownLines_.size() - dropped;
            if (kept == 0 || kept > next.size()) continue;
            if (std::equal(shownLines_.begin() + static_cast<std::ptrdiff_t>(dropped), shownLines_.end(),
                           next.begin())) {
                shifted = true;
                break;
            }
        }
        if (shifted) {
            QTextCursor cursor(log_->document());
            if (dropped > 0) {
                cursor.movePosition(QTextCursor::Start);
                cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, static_cast<int>(dropped));
                cursor.removeSelectedText();
            }
            cursor.movePosition(QTextCursor::End);
            for (std::size_t i = shownLines_.size() - dropped; i < next.size(); ++i) {
                cursor.insertBlock();
                cursor.insertText(style::oneLine(shown(next[i])));
            }
        } else {
            QStringList lines;
            lines.reserve(static_cast<qsizetype>(next.size()));
            for (const std::string& l : next) lines << style::oneLine(shown(l));
            log_->setPlainText(lines.join(QLatin1Char('\n')));
        }
        if (atEnd) scroll->setValue(scroll->maximum());
        shownLines_ = task.logLines;
    }
}

// ---- Idle picker ----------------------------------------------------------------

std::vector<IdleOption> idleOptions(bool globalEnabled, std::int64_t globalMinutes) {
    return {
        {std::nullopt,
         globalEnabled ? QStringLiteral("跟随全局（%1 分钟）").arg(globalMinutes) : QStringLiteral("跟随全局（关闭）")},
        {15, QStringLiteral("15 分钟")},
        {30, QStringLiteral("30 分钟")},
        {60, QStringLiteral("60 分钟")},
        {0, QStringLiteral("永不自动退出")},
    };
}

// Maps a stored override to its position in `idleOptions`: no value gives 0, 30 gives 2, and zero
// or a negative number gives 4. A value that is not on offer, such as 45, gives -1, which leaves
// the combo box without a selection instead of showing a wrong choice.
int idleOptionIndex(std::optional<std::int64_t> stored) {
    if (!stored) return 0;
    if (*stored <= 0) return 4;
    switch (*stored) {
        case 15:
            return 1;
        case 30:
            return 2;
        case 60:
            return 3;
        default:
            return -1;
    }
}

// ---- Page -----------------------------------------------------------------------

ToolDetailView::ToolDetailView(ToolsHubStore& store, ManagedTool tool, QWidget* parent)
    : QScrollArea(parent), store_(store), tool_(std::move(tool)) {
    setObjectName(QStringLiteral("toolDetail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(&store_, &ToolsHubStore::activeTasksChanged, this, &ToolDetailView::syncLiveTask);
    connect(&store_, &ToolsHubStore::preferencesChanged, this, &ToolDetailView::syncIdleControls);
    connect(&store_, &ToolsHubStore::idleClockTickChanged, this, &ToolDetailView::syncIdleControls);
    connect(&store_, &ToolsHubStore::idleTrackerChanged, this, &ToolDetailView::syncIdleControls);
    // The icon is looked up by name in the current page, so no pointer to it has to be reset in
    // `rebuild`. A replaced page has already been detached from this widget and is not searched.
    connect(&store_, &ToolsHubStore::iconCacheChanged, this, [this] {
        if (auto* icon = findChild<ToolIconView*>(QStringLiteral("detailIcon")))
            icon->setTool(tool_, store_.icon(tool_));
    });
    rebuild();
}

namespace {

// What names a control of the page across a rebuild: its name, and for the
// controls that repeat (rollback, permission buttons) what they act on.
QString controlKey(const QWidget* w) {
    return w->objectName() + QLatin1Char('|') + w->property("snapshotId").toString() + QLatin1Char('|') +
           w->property("permission").toString();
}

}  // namespace

void ToolDetailView::setTool(ManagedTool tool) {
    if (tool == tool_) return;
    // A newer value of the same tool (a refresh, a running-state change, a
    // rollback) must not throw the reader back to the top.
    const bool sameTool = tool.id == tool_.id;
    const int scroll = sameTool ? verticalScrollBar()->value() : 0;
    QString focused;
    if (QWidget* f = window()->focusWidget(); sameTool && f && body_ && body_->isAncestorOf(f)) focused = controlKey(f);
    tool_ = std::move(tool);
    rebuild();
    if (!focused.isEmpty()) {
        for (QWidget* w : body_->findChildren<QWidget*>()) {
            if (w->focusPolicy() != Qt::NoFocus && controlKey(w) == focused) {
                w->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    body_->layout()->activate();
    verticalScrollBar()->setValue(scroll);
}

void ToolDetailView::rebuild() {
    // A click inside the old page may be what led here: let it finish first.
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // These pointed into the old page, which will soon be gone. The builders set them again where
    // their section exists, and `syncIdleControls` relies on a null `idlePicker_` to recognise a
    // tool without the installed section.
    idlePicker_ = nullptr;
    countdown_ = nullptr;
    heroGrid_ = nullptr;
    actionsBox_ = nullptr;
    body_ = new QWidget;
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(24, 24, 24, 24);
    column_->setSpacing(20);
    column_->addWidget(buildHero());
    // Added whether or not a task is running, and shown or hidden by `syncLiveTask`. The start or
    // end of a task therefore does not rebuild the page. A new section also starts with an empty
    // line record, matching its empty log.
    live_ = new LiveTaskSection;
    column_->addWidget(live_);
    if (tool_.installed) column_->addWidget(buildInstalledSection(*tool_.installed));
    if (tool_.localProject) column_->addWidget(buildWorkspaceSection(*tool_.localProject));
    if (tool_.manifest)
        if (const ReleaseChannelInfo* release = tool_.manifest->release(tool_.selectedChannel))
            column_->addWidget(buildReleaseNotesSection(*release));
    column_->addWidget(buildHistorySection());
    column_->addStretch(1);
    // From here the scroll area owns the page. It is set after the column has been filled, and the
    // three calls below come last because they work on the finished widgets.
    setWidget(body_);
    placeActions();
    syncLiveTask();
    syncIdleControls();
}

QWidget* ToolDetailView::buildHero() {
    auto* hero = new QWidget;
    hero->setObjectName(QStringLiteral("detailHeader"));
    heroGrid_ = new QGridLayout(hero);
    heroGrid_->setContentsMargins(0, 0, 0, 0);
    heroGrid_->setHorizontalSpacing(16);
    heroGrid_->setVerticalSpacing(12);

    auto* icon = new ToolIconView(tool_, store_.icon(tool_), 64);
    icon->setObjectName(QStringLiteral("detailIcon"));
    heroGrid_->addWidget(icon, 0, 0, Qt::AlignTop);

    auto* identityBox = new QWidget;
    auto* identity = new QVBoxLayout(identityBox);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(6);
    auto* names = new QHBoxLayout;
    names->setSpacing(8);
    const std::string zh = tool_.displayNameZh();
    const std::string en = tool_.displayNameEn();
    names->addWidget(line(shown(zh), TextStyle::title2, Weight::semibold, Foreground::primary, Digits::proportional,
                          "detailNameZh"));
    if (text::lowercased(en) != text::lowercased(zh))
        names->addWidget(line(shown(en), TextStyle::title3, Weight::regular, Foreground::secondary,
                              Digits::proportional, "detailNameEn"));
    auto* category = new StatusPill(q(tool_.category().titleZh()), style::named(Named::secondary), false);
    category->setObjectName(QStringLiteral("categoryPill"));
    names->addWidget(category);
    names->addStretch(1);
    identity->addLayout(names);
    auto* tagline = label(shown(tool_.tagline()), TextStyle::subheadline, Weight::regular, Foreground::secondary,
                          Digits::proportional, "detailTagline");
    tagline->setWordWrap(true);
    identity->addWidget(tagline);
    auto* ids = new QHBoxLayout;
    ids->setSpacing(10);
    ids->addWidget(selectable(shown(tool_.bundleId), TextStyle::caption, Foreground::tertiary, "detailBundleId"));
    if (tool_.manifest && tool_.manifest->license)
        ids->addWidget(line(QStringLiteral("· ") + shown(*tool_.manifest->license), TextStyle::caption, Weight::regular,
                            Foreground::tertiary, Digits::proportional, "detailLicense"));
    ids->addStretch(1);
    identity->addLayout(ids);
    heroGrid_->addWidget(identityBox, 0, 1, Qt::AlignTop);
    heroGrid_->setColumnStretch(1, 1);

    actionsBox_ = new QWidget;
    actionsBox_->setObjectName(QStringLiteral("actionColumn"));
    auto* actionColumn = new QVBoxLayout(actionsBox_);
    actionColumn->setContentsMargins(0, 0, 0, 0);
    actionColumn->setSpacing(8);
    auto* actions = new FlowLayout(nullptr, 8, 8);
    actions->setObjectName(QStringLiteral("actionRow"));
    ToolsHubStore* store = &store_;
    const ManagedTool& t = tool_;
    if (t.hasUpdate()) {
        auto* b = button(QStringLiteral("更新至最新版"), GlassButton::Kind::prominent, false, "updateButton");
        connect(b, &QPushButton::clicked, this, [store, id = t.id] { store->perform(ToolAction::update(id)); });
        actions->addWidget(b);
    }
    if (t.installed && t.installed->isRunning) {
        auto* quit = new QuitActionButton(QStringLiteral("关闭"), QStringLiteral("关闭正在运行的 ") + shown(zh), false,
                                          [store, t] { store->terminateTool(t, false); });
        quit->setObjectName(QStringLiteral("quitButton"));
        actions->addWidget(quit);
    }
    if (t.isInstalled()) {
        auto* b = button(QStringLiteral("打开"), GlassButton::Kind::glass, false, "openButton");
        connect(b, &QPushButton::clicked, this, [store, t] { store->openTool(t); });
        actions->addWidget(b);
    } else if (t.canInstallFromRemote()) {
        auto* b = button(QStringLiteral("安装"), GlassButton::Kind::prominent, false, "installButton");
        connect(b, &QPushButton::clicked, this, [store, id = t.id] { store->perform(ToolAction::install(id)); });
        actions->addWidget(b);
    }
    if (t.canBuildLocally()) {
        auto* b = button(QStringLiteral("本地构建安装"), GlassButton::Kind::glass, false, "buildButton",
                         QStringLiteral("hammer.fill"));
        connect(b, &QPushButton::clicked, this,
                [store, id = t.id] { store->perform(ToolAction::devBuildAndInstall(id)); });
        actions->addWidget(b);
    }
    actionColumn->addLayout(actions);

    if (t.manifest && t.manifest->channels.size() >= 2) {
        auto* picker = new QWidget;
        picker->setObjectName(QStringLiteral("channelPicker"));
        picker->setAccessibleName(QStringLiteral("更新通道"));
        picker->setFixedWidth(150);
        picker->setProperty("selectedChannel", q(t.selectedChannel.rawValue()));
        auto* segments = new QHBoxLayout(picker);
        segments->setContentsMargins(0, 0, 0, 0);
        segments->setSpacing(0);
        auto* group = new QButtonGroup(picker);
        group->setExclusive(true);
        for (const ReleaseChannel channel : ReleaseChannel::allCases()) {
            auto* segment = new QToolButton;
            segment->setObjectName(QStringLiteral("channel.") + q(channel.rawValue()));
            segment->setText(q(channel.titleZh()));
            segment->setCheckable(true);
            segment->setChecked(channel == t.selectedChannel);
            segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            segment->setFont(style::font(TextStyle::caption, Weight::medium));
            group->addButton(segment);
            segments->addWidget(segment);
            connect(segment, &QToolButton::clicked, this, [store, t, channel] {
                if (channel != t.selectedChannel) store->setChannel(channel, t);
            });
        }
        actionColumn->addWidget(picker, 0, Qt::AlignRight);
    }
    actionsBelow_ = false;
    heroGrid_->addWidget(actionsBox_, 0, 2, Qt::AlignTop | Qt::AlignRight);
    return hero;
}

void ToolDetailView::placeActions() {
    if (!heroGrid_ || !actionsBox_) return;
    // The actions sit beside the names while the names keep a readable width,
    // else below them.
    const int available = viewport()->width() - 48 - 64 - 16;
    const bool below = available - actionsBox_->sizeHint().width() - 16 < 300;
    if (below == actionsBelow_) return;
    actionsBelow_ = below;
    heroGrid_->removeWidget(actionsBox_);
    // Below the names the actions start at the page's left edge, under the icon,
    // and wrap onto further lines in a narrow column.
    if (below)
        heroGrid_->addWidget(actionsBox_, 1, 0, 1, 3, Qt::AlignLeft | Qt::AlignTop);
    else
        heroGrid_->addWidget(actionsBox_, 0, 2, Qt::AlignTop | Qt::AlignRight);
    // No alignment of the column itself: that would hold the wrapped action
    // row to the height of one line.
    if (auto* column = qobject_cast<QVBoxLayout*>(actionsBox_->layout())) {
        const Qt::Alignment side = below ? Qt::AlignLeft : Qt::AlignRight;
        if (QWidget* picker = actionsBox_->findChild<QWidget*>(QStringLiteral("channelPicker")))
            column->setAlignment(picker, side);
    }
}

QSize ToolDetailView::minimumSizeHint() const {
    QSize size = QScrollArea::minimumSizeHint();
    if (body_) {
        const int scrollBar = verticalScrollBar()->sizeHint().width();
        size.setWidth(std::max(size.width(), body_->minimumSizeHint().width() + scrollBar + 2 * frameWidth()));
    }
    return size;
}

// The vertical scroll bar policy is fixed, so moving the buttons may change the page's height but
// not the viewport's width. The placement therefore cannot trigger itself again.
void ToolDetailView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeActions();
}

QWidget* ToolDetailView::buildInstalledSection(const InstalledAppRecord& app) {
    auto* box = new SectionBox(QStringLiteral("checkmark.shield"), QStringLiteral("本机安装与签名状态"));
    box->setObjectName(QStringLiteral("installedSection"));
    QVBoxLayout* column = box->content();
    column->setSpacing(10);
    ToolsHubStore* store = &store_;
    const ManagedTool& t = tool_;

    QHBoxLayout* version = labelledRow(column, QStringLiteral("当前版本"), 6);
    version->addWidget(line(QStringLiteral("v") + shown(app.version), TextStyle::subheadline, Weight::regular,
                            Foreground::primary, Digits::monospacedDigits, "installedVersion"));
    if (app.build && *app.build != app.version)
        version->addWidget(line(QStringLiteral("(") + shown(*app.build) + QStringLiteral(")"), TextStyle::caption,
                                Weight::regular, Foreground::secondary, Digits::monospacedDigits, "installedBuild"));
    version->addStretch(1);

    FlowLayout* run = labelledFlow(column, QStringLiteral("运行状态"), 8);
    auto* runPill = app.isRunning ? new StatusPill(QStringLiteral("运行中"), style::named(Named::green), true)
                                  : new StatusPill(QStringLiteral("未运行"), style::named(Named::secondary), false);
    runPill->setObjectName(QStringLiteral("runStatePill"));
    run->addWidget(runPill);
    if (app.isRunning) {
        if (app.processIdentifier)
            run->addWidget(label(QStringLiteral("PID ") + QString::number(*app.processIdentifier), TextStyle::caption2,
                                 Weight::regular, Foreground::tertiary, Digits::monospacedDigits, "pidLabel"));
        auto* quit = new QuitActionButton(QStringLiteral("关闭"), QStringLiteral("关闭 ") + shown(t.displayNameZh()),
                                          true, [store, t] { store->terminateTool(t, false); });
        quit->setObjectName(QStringLiteral("runQuitButton"));
        run->addWidget(quit);
        auto* relaunch = button(QStringLiteral("重启"), GlassButton::Kind::glass, true, "relaunchButton");
        connect(relaunch, &QPushButton::clicked, this, [store, t] { store->relaunchTool(t); });
        run->addWidget(relaunch);
        auto* force = button(QStringLiteral("强制退出"), GlassButton::Kind::borderless, true, "forceQuitButton");
        force->setTextColour(style::named(Named::red));
        connect(force, &QPushButton::clicked, this, [store, t] { store->terminateTool(t, true); });
        run->addWidget(force);
    }

    QHBoxLayout* signature = labelledRow(column, QStringLiteral("代码签名"), 6);
    auto* signPill = new StatusPill(signaturePillText(app.signState), signatureTint(app.signState), false);
    signPill->setObjectName(QStringLiteral("signaturePill"));
    signature->addWidget(signPill);
    if (app.signingAuthority)
        signature->addWidget(line(shown(*app.signingAuthority), TextStyle::caption, Weight::regular,
                                  Foreground::secondary, Digits::proportional, "signingAuthority"),
                             1);
    else
        signature->addStretch(1);

    QHBoxLayout* path = labelledRow(column, QStringLiteral("安装路径"), 6);
    path->addWidget(selectable(shown(app.bundleURL.string()), TextStyle::caption, Foreground::secondary, "installPath"),
                    1);
    auto* reveal = button(QStringLiteral("访达"), GlassButton::Kind::glass, true, "revealAppButton");
    connect(reveal, &QPushButton::clicked, this, [store, url = app.bundleURL] { store->revealInFinder(url); });
    path->addWidget(reveal);

    QHBoxLayout* size = labelledRow(column, QStringLiteral("占用空间"), 6);
    size->addWidget(label(style::byteCount(app.sizeBytes), TextStyle::caption, Weight::regular, Foreground::secondary,
                          Digits::monospacedDigits, "installedSize"));
    size->addStretch(1);

    FlowLayout* idle = labelledFlow(column, QStringLiteral("闲置自动退出"), 8);
    countdown_ = new StatusPill(QString(), style::named(Named::secondary), false);
    countdown_->setObjectName(QStringLiteral("idleCountdownPill"));
    idle->addWidget(countdown_);
    idlePicker_ = new QComboBox;
    idlePicker_->setObjectName(QStringLiteral("idlePicker"));
    idlePicker_->setAccessibleName(QStringLiteral("闲置自动退出"));
    idlePicker_->setFixedWidth(170);
    for (const IdleOption& option : idleOptions(false, 0))
        idlePicker_->addItem(option.text,
                             option.minutes ? QVariant::fromValue<qlonglong>(*option.minutes) : QVariant());
    connect(idlePicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        const QVariant v = idlePicker_->itemData(index);
        const std::optional<std::int64_t> minutes =
            v.isValid() ? std::optional<std::int64_t>(v.toLongLong()) : std::nullopt;
        store_.setIdleAutoQuitOverride(minutes, tool_);
    });
    idle->addWidget(idlePicker_);

    if (t.manifest && !t.manifest->requiredPermissions.empty()) {
        column->addWidget(new Divider);
        auto* permissions = new FlowLayout(nullptr, 6, 6);
        permissions->addWidget(
            label(QStringLiteral("所需系统权限"), TextStyle::caption, Weight::regular, Foreground::secondary));
        permissions->addStretch();
        for (const std::string& key : t.manifest->requiredPermissions) {
            auto* b = button(permissionTitle(key), GlassButton::Kind::glass, true, "permissionButton");
            b->setProperty("permission", q(key));
            connect(b, &QPushButton::clicked, this, [store, key] { store->openPrivacySettings(q(key)); });
            permissions->addWidget(b);
        }
        column->addLayout(permissions);
    }
    return box;
}

QWidget* ToolDetailView::buildWorkspaceSection(const LocalWorkspaceProject& project) {
    auto* box =
        new SectionBox(QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("开发者本地工作区"));
    box->setObjectName(QStringLiteral("workspaceSection"));
    QVBoxLayout* column = box->content();
    column->setSpacing(10);
    ToolsHubStore* store = &store_;

    QHBoxLayout* root = labelledRow(column, QStringLiteral("源码目录"), 6);
    root->addWidget(selectable(shown(project.rootPath), TextStyle::caption, Foreground::secondary, "projectRoot"), 1);
    auto* reveal = button(QStringLiteral("访达"), GlassButton::Kind::glass, true, "revealProjectButton");
    connect(reveal, &QPushButton::clicked, this,
            [store, path = project.rootPath] { store->revealInFinder(std::filesystem::path(path)); });
    root->addWidget(reveal);
    auto* terminal = button(QStringLiteral("终端"), GlassButton::Kind::glass, true, "terminalButton");
    connect(terminal, &QPushButton::clicked, this,
            [store, path = project.rootPath] { store->openInTerminal(q(path)); });
    root->addWidget(terminal);

    if (project.gitBranch) {
        FlowLayout* git = labelledFlow(column, QStringLiteral("Git 状态"), 8);
        auto* branch = new StatusPill(shown(*project.gitBranch), style::named(Named::accent), false);
        branch->setObjectName(QStringLiteral("branchPill"));
        git->addWidget(branch);
        auto* dirty = project.gitDirtyCount < 1
                          ? new StatusPill(QStringLiteral("工作区干净"), style::named(Named::green), false)
                          : new StatusPill(QString::number(project.gitDirtyCount) + QStringLiteral(" 个未提交改动"),
                                           style::named(Named::orange), false);
        dirty->setObjectName(QStringLiteral("dirtyPill"));
        git->addWidget(dirty);
    }
    if (project.gitLastCommit) {
        QHBoxLayout* commit = labelledRow(column, QStringLiteral("最近提交"), 6);
        commit->addWidget(line(shown(*project.gitLastCommit), TextStyle::caption, Weight::regular,
                               Foreground::secondary, Digits::monospaced, "lastCommit"),
                          1);
    }
    QHBoxLayout* script = labelledRow(column, QStringLiteral("构建脚本"), 6);
    script->addWidget(
        line(shown(std::filesystem::path(project.buildScriptPath).filename().string()), TextStyle::caption,
             Weight::regular, Foreground::secondary, Digits::monospaced, "buildScript"),
        1);
    column->addWidget(new Divider);
    auto* build = new FlowLayout(nullptr, 8, 6);
    auto* b = button(QStringLiteral("编译签名并原子替换 /Applications"), GlassButton::Kind::prominent, true,
                     "workspaceBuildButton", QStringLiteral("hammer.fill"));
    connect(b, &QPushButton::clicked, this,
            [store, id = tool_.id] { store->perform(ToolAction::devBuildAndInstall(id)); });
    build->addWidget(b);
    build->addStretch();
    build->addWidget(label(QStringLiteral("自动保留旧版备份与 TCC 权限"), TextStyle::caption2, Weight::regular,
                           Foreground::tertiary));
    column->addLayout(build);
    return box;
}

QWidget* ToolDetailView::buildReleaseNotesSection(const ReleaseChannelInfo& release) {
    auto* box = new SectionBox(QStringLiteral("doc.text"), QStringLiteral("发行说明"));
    box->setObjectName(QStringLiteral("releaseNotesSection"));
    QVBoxLayout* column = box->content();
    column->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->addWidget(line(QStringLiteral("最新版本：v") + shown(release.version), TextStyle::subheadline, Weight::medium,
                         Foreground::primary, Digits::proportional, "releaseVersion"),
                    1);
    if (release.sizeBytes && *release.sizeBytes > 0)
        head->addWidget(label(style::byteCount(*release.sizeBytes), TextStyle::caption, Weight::regular,
                              Foreground::secondary, Digits::monospacedDigits, "releaseSize"));
    column->addLayout(head);
    if (release.releaseNotesMarkdown && !release.releaseNotesMarkdown->empty()) {
        // Catalog text: shown as written, never as Markdown or HTML.
        auto* notes = label(shownText(*release.releaseNotesMarkdown, true), TextStyle::callout, Weight::regular,
                            Foreground::secondary, Digits::proportional, "releaseNotes");
        notes->setWordWrap(true);
        notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(notes);
    } else {
        column->addWidget(label(QStringLiteral("暂无详细更新日志。"), TextStyle::caption, Weight::regular,
                                Foreground::tertiary, Digits::proportional, "releaseNotesPlaceholder"));
    }
    return box;
}

QWidget* ToolDetailView::buildHistorySection() {
    const auto& backups = tool_.backups;
    auto* box = new SectionBox(QStringLiteral("clock.arrow.circlepath"),
                               QStringLiteral("版本历史与秒级回滚（%1）").arg(backups.size()));
    box->setObjectName(QStringLiteral("historySection"));
    QVBoxLayout* column = box->content();
    column->setSpacing(8);
    if (backups.empty()) {
        auto* none =
            label(QStringLiteral("每次升级或本地覆盖安装前，Orvane Tools 会自动留存历史版本快照，以便出现问题时 1 "
                                 "秒无损回滚。"),
                  TextStyle::caption, Weight::regular, Foreground::secondary, Digits::proportional, "historyEmpty");
        none->setWordWrap(true);
        column->addWidget(none);
        return box;
    }
    ToolsHubStore* store = &store_;
    const std::string& lastId = backups.back().id;
    for (const RollbackSnapshot& s : backups) {
        auto* entry = new QWidget;
        entry->setObjectName(QStringLiteral("snapshotRow"));
        entry->setProperty("snapshotId", q(s.id));
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(0, 0, 0, 0);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        auto* first = new QHBoxLayout;
        first->setSpacing(6);
        first->addWidget(line(QStringLiteral("v") + shown(s.version), TextStyle::subheadline, Weight::medium,
                              Foreground::primary, Digits::monospacedDigits, "snapshotVersion"));
        first->addWidget(line(shown(s.sourceLabel), TextStyle::caption, Weight::regular, Foreground::secondary,
                              Digits::proportional, "snapshotLabel"),
                         1);
        lines->addLayout(first);
        lines->addWidget(line(style::shortDateTime(s.createdAt.time_since_epoch().count()) + QStringLiteral(" · ") +
                                  style::byteCount(s.sizeBytes),
                              TextStyle::caption2, Weight::regular, Foreground::tertiary, Digits::proportional,
                              "snapshotMeta"));
        row->addLayout(lines, 1);
        auto* rollback = button(QStringLiteral("回滚到此版本"), GlassButton::Kind::glass, true, "rollbackButton");
        rollback->setProperty("snapshotId", q(s.id));
        connect(rollback, &QPushButton::clicked, this, [store, toolId = tool_.id, snapshotId = s.id] {
            store->perform(ToolAction::rollback(toolId, snapshotId));
        });
        row->addWidget(rollback);
        column->addWidget(entry);
        if (s.id != lastId) {
            auto* divider = new Divider;
            divider->setObjectName(QStringLiteral("historyDivider"));
            column->addWidget(divider);
        }
    }
    return box;
}

// Runs for changes to any tool's task, so it looks up its own each time. When the task is gone the
// section is hidden and keeps its last contents until the next task or rebuild.
void ToolDetailView::syncLiveTask() {
    const ToolTaskProgress* task = activeTaskFor(store_, tool_);
    live_->setVisible(task != nullptr);
    if (task) live_->show(*task);
}

void ToolDetailView::syncIdleControls() {
    if (!idlePicker_) return;
    const AppPreferences& prefs = store_.preferences();
    // Without the blocker, setting the index below would call the picker's handler and write the
    // value straight back to the store as a user's choice.
    const QSignalBlocker block(idlePicker_);
    const auto options = idleOptions(prefs.idleAutoQuitEnabled, prefs.idleAutoQuitDefaultMinutes);
    // Entry 0 is the only text that depends on the preferences, so the list need not be filled
    // again.
    idlePicker_->setItemText(0, options[0].text);
    std::optional<std::int64_t> stored;
    if (auto it = prefs.toolIdleAutoQuitMinutes.find(tool_.id); it != prefs.toolIdleAutoQuitMinutes.end())
        stored = it->second;
    // A tool without an entry in the map leaves `stored` empty and selects entry 0, following the
    // global setting.
    idlePicker_->setCurrentIndex(idleOptionIndex(stored));
    const std::optional<QString> countdown = store_.idleCountdownText(tool_);
    // No text means there is no countdown to show, and the pill is hidden. `idleClockTickChanged`
    // leads here too, which keeps the remaining time current while the page is open.
    countdown_->setVisible(countdown.has_value());
    if (countdown) countdown_->setText(*countdown);
}

}  // namespace orvane::app
