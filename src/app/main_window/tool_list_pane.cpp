#include "app/main_window/tool_list_pane.hpp"

#include <QHelpEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <QVariantAnimation>

#include "app/app/shown_text.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/quit_action_button.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/tool_icon_view.hpp"
#include "app/main_window/empty_state_view.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

namespace {

// Row metrics in pixels. paint, quitButtonRect and helpEvent each derive positions from them, so
// text starts 8 + 32 + 2 + 10 = 52 px from the row's left edge in both painting and tooltips.
constexpr int kPadY = 3;
constexpr int kPadX = 8;
constexpr qreal kIcon = 32;
constexpr int kGap = 10;
constexpr int kStateGap = 6;

QString q(const std::string& s) { return QString::fromStdString(s); }

QFont zhFont() { return style::font(style::TextStyle::subheadline, style::Weight::medium); }
QFont enFont() { return style::font(style::TextStyle::caption); }
QFont stateFont(bool digits) {
    return style::font(style::TextStyle::caption2, style::Weight::regular,
                       digits ? style::Digits::monospacedDigits : style::Digits::proportional);
}
// Measured on a one-character pill without a dot and used as the height of the whole state line,
// whichever pills a row has.
qreal pillHeight() { return StatusPill::naturalSize(QStringLiteral("0"), false).height(); }
QString quitTitle() { return QStringLiteral("关闭"); }

}  // namespace

ToolRowContent ToolRowContent::of(const ManagedTool& tool) {
    ToolRowContent c;
    const std::string zh = tool.displayNameZh();
    const std::string en = tool.displayNameEn();
    c.nameZh = style::oneLine(shownText(zh));
    if (text::lowercased(en) != text::lowercased(zh)) c.nameEn = style::oneLine(shownText(en));
    if (tool.installed) {
        c.stateText = QStringLiteral("v") + style::oneLine(shownText(tool.installed->version));
        c.runningPill = tool.installed->isRunning;
        c.showsQuit = tool.installed->isRunning;
    } else if (tool.localProject) {
        c.stateText =
            QStringLiteral("源码 · ") + style::oneLine(shownText(tool.localProject->gitBranch.value_or("main")));
    } else {
        c.stateText = QStringLiteral("未安装");
        c.stateIsTertiary = true;
    }
    c.updatePill = tool.hasUpdate();
    if (tool.localProject && tool.localProject->gitDirtyCount > 0)
        c.dirtyPill = QString::number(tool.localProject->gitDirtyCount) + QStringLiteral(" 改动");
    return c;
}

// Same order as paint draws them, but complete: paint may leave out pills that do not fit, this
// list does not.
QStringList ToolRowContent::items() const {
    QStringList out{stateText};
    if (runningPill) out << QStringLiteral("运行中");
    if (updatePill) out << QStringLiteral("有更新");
    if (!dirtyPill.isEmpty()) out << dirtyPill;
    return out;
}

// ---- Model ----------------------------------------------------------------------

void ToolListModel::setTools(const std::vector<ManagedTool>& all, const std::vector<std::size_t>& indices) {
    // The same ids in the same order mean the rows can be updated in place. The loop tests sameIds
    // first, so with differing sizes rows_ is never indexed.
    bool sameIds = indices.size() == rows_.size();
    for (std::size_t i = 0; sameIds && i < indices.size(); ++i) sameIds = all[indices[i]].id == rows_[i].tool.id;
    if (!sameIds) {
        // Typing narrows and widens the list: rows seen before keep their
        // worked-out content while their tool value is unchanged.
        for (Row& row : rows_) {
            // The id is copied out before the row is moved, because the move takes the row's own
            // id string with it.
            std::string id = row.tool.id;
            seen_.insert_or_assign(std::move(id), std::move(row));
        }
        beginResetModel();
        rows_.clear();
        rows_.reserve(indices.size());
        for (const std::size_t index : indices) {
            const ManagedTool& t = all[index];
            auto it = seen_.find(t.id);
            // Cached content is reused only if the whole tool value is equal; a changed tool gets
            // a new row, and its outdated entry is replaced the next time that row is put in the
            // cache.
            if (it != seen_.end() && it->second.tool == t) {
                rows_.push_back(std::move(it->second));
                seen_.erase(it);
                continue;
            }
            rows_.push_back(Row{t, ToolRowContent::of(t)});
        }
        endResetModel();
        // Bounds the cache of rows no longer shown: with 50 rows listed it is emptied once it
        // holds more than 2200 entries. The cost is only that content is worked out again.
        if (seen_.size() > 4 * rows_.size() + 2000) seen_.clear();
        return;
    }
    // No reset on this path, so the view keeps its selection and scroll position, and only rows
    // whose value changed are announced.
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const ManagedTool& t = all[indices[i]];
        if (t == rows_[i].tool) continue;
        rows_[i].tool = t;
        rows_[i].content = ToolRowContent::of(t);
        const QModelIndex at = index(static_cast<int>(i));
        emit dataChanged(at, at);
    }
}

// The pointer leads into rows_ and is good only until the next setTools; null for a row out of
// range, including the -1 of an invalid index.
const ManagedTool* ToolListModel::toolAt(int row) const {
    return row >= 0 && row < rowCount() ? &rows_[static_cast<std::size_t>(row)].tool : nullptr;
}

const ToolRowContent* ToolListModel::contentAt(int row) const {
    return row >= 0 && row < rowCount() ? &rows_[static_cast<std::size_t>(row)].content : nullptr;
}

// Linear scan; -1 when the tool is not in the filtered list, which syncSelection takes as "select
// nothing".
int ToolListModel::rowOf(const std::string& toolId) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].tool.id == toolId) return static_cast<int>(i);
    return -1;
}

int ToolListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ToolListModel::data(const QModelIndex& index, int role) const {
    const ToolRowContent* c = contentAt(index.row());
    if (!index.isValid() || !c) return {};
    switch (role) {
        case Qt::DisplayRole:
        case NameZhRole:
            return c->nameZh;
        case ToolIdRole:
            return q(rows_[static_cast<std::size_t>(index.row())].tool.id);
        case NameEnRole:
            return c->nameEn;
        case StateItemsRole:
            return c->items();
        case ShowsQuitRole:
            return c->showsQuit;
        default:
            return {};
    }
}

// ---- Delegate -------------------------------------------------------------------

ToolRowDelegate::ToolRowDelegate(ToolsHubStore& store, QObject* parent)
    : QStyledItemDelegate(parent), store_(store), fade_(new QVariantAnimation(this)) {
    fade_->setDuration(140);
    fade_->setEasingCurve(QEasingCurve::OutCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hoverProgress_ = v.toReal();
        // Each step repaints the whole viewport, not just the button's row. The view is the one
        // setHoveredQuit last recorded.
        if (fadeView_) fadeView_->viewport()->update();
    });
}

// Ignores the index, which the list's uniform item sizes rely on. With a 16 px name font and a
// pill of 15.2 px the column is 16 + 2 + 16 = 34, equal to the icon's 34, giving 6 + 34 + 6 = 46
// px.
QSize ToolRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    const int column = QFontMetrics(zhFont()).height() + 2 + static_cast<int>(std::ceil(pillHeight()));
    return {240, 2 * kPadY + std::max(static_cast<int>(kIcon) + 2, column) + 6};
}

// The single source of the button's place for painting, hover, clicks and tooltips. A row without
// the button gives a null rectangle, which is not valid and contains no point.
QRect ToolRowDelegate::quitButtonRect(const QRect& rowRect, const QModelIndex& index) const {
    if (!index.data(ToolListModel::ShowsQuitRole).toBool()) return {};
    const QSizeF s = QuitActionButton::naturalSize(quitTitle(), true);
    const int w = static_cast<int>(std::ceil(s.width()));
    const int h = static_cast<int>(std::ceil(s.height()));
    // QRect::right() is the last pixel inside, hence the + 1: a row spanning 0 to 239 with a 40 px
    // button gives left 239 - 8 - 40 + 1 = 192 and a last pixel at 231, 8 px short of the row's.
    return {rowRect.right() - kPadX - w + 1, rowRect.center().y() - h / 2, w, h};
}

void ToolRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const ToolListModel*>(index.model());
    const ManagedTool* tool = model ? model->toolAt(index.row()) : nullptr;
    const ToolRowContent* c = model ? model->contentAt(index.row()) : nullptr;
    if (!tool || !c) return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    if (option.state & QStyle::State_Selected) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(r).adjusted(4, 1, -4, -1), 6, 6);
        p->fillPath(bg, style::withAlpha(style::named(style::Named::accent), 0.16));
    }

    const QRectF tile(r.left() + kPadX, r.center().y() - kIcon / 2 - 1, kIcon, kIcon);
    ToolIconView::paint(*p, tile, *tool, store_.icon(*tool));

    const QRect quit = quitButtonRect(r, index);
    const int left = static_cast<int>(tile.right()) + 2 + kGap;
    const int right = quit.isValid() ? quit.left() - kGap : r.right() - kPadX;
    const QFontMetrics zm(zhFont());
    const QFontMetrics em(enFont());
    const int columnHeight = zm.height() + 2 + static_cast<int>(std::ceil(pillHeight()));
    const int top = r.center().y() - columnHeight / 2;

    // Names line.
    const int width = std::max(0, right - left);
    const QString zh = zm.elidedText(c->nameZh, Qt::ElideRight, width);
    p->setFont(zhFont());
    p->setPen(style::foreground(style::Foreground::primary));
    p->drawText(QRect(left, top, width, zm.height()), Qt::AlignLeft | Qt::AlignVCenter, zh);
    const int enLeft = left + zm.horizontalAdvance(zh) + 4;
    if (!c->nameEn.isEmpty() && zh == c->nameZh && right - enLeft > em.horizontalAdvance(QChar(0x2026)) * 2) {
        p->setFont(enFont());
        p->setPen(style::foreground(style::Foreground::secondary));
        p->drawText(QRect(enLeft, top, right - enLeft, zm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    em.elidedText(c->nameEn, Qt::ElideRight, right - enLeft));
    }

    // State line.
    const StateLine state = stateLine(r, index);
    p->setFont(stateFont(tool->installed.has_value()));
    p->setPen(style::foreground(c->stateIsTertiary ? style::Foreground::tertiary : style::Foreground::secondary));
    p->drawText(state.rect, Qt::AlignLeft | Qt::AlignVCenter, state.state);
    for (const StatePill& pill : state.pills) StatusPill::paint(*p, pill.rect, pill.text, pill.tint, pill.showsDot);

    if (quit.isValid()) {
        const qreal hover = hoveredQuit_ == index ? hoverProgress_ : 0.0;
        QuitActionButton::paint(*p, QRectF(quit), quitTitle(), true, hover);
    }
    p->restore();
}

ToolRowDelegate::StateLine ToolRowDelegate::stateLine(const QRect& r, const QModelIndex& index) const {
    StateLine out;
    const auto* model = qobject_cast<const ToolListModel*>(index.model());
    const ManagedTool* tool = model ? model->toolAt(index.row()) : nullptr;
    const ToolRowContent* c = model ? model->contentAt(index.row()) : nullptr;
    if (!tool || !c) return out;
    const QRect quit = quitButtonRect(r, index);
    const int left = r.left() + kPadX + static_cast<int>(kIcon) + 2 + kGap;
    const int right = quit.isValid() ? quit.left() - kGap : r.right() - kPadX;
    const int width = std::max(0, right - left);
    const int columnHeight = QFontMetrics(zhFont()).height() + 2 + static_cast<int>(std::ceil(pillHeight()));
    const int top = r.center().y() - columnHeight / 2;
    out.rect = QRectF(left, top + QFontMetrics(zhFont()).height() + 2, width, pillHeight());

    QList<StatePill> wanted;
    if (c->runningPill) wanted.push_back({QStringLiteral("运行中"), style::named(style::Named::green), true, {}});
    if (c->updatePill) wanted.push_back({QStringLiteral("有更新"), style::named(style::Named::accent), false, {}});
    if (!c->dirtyPill.isEmpty()) wanted.push_back({c->dirtyPill, style::named(style::Named::orange), false, {}});

    // The state text can give up all but its first two characters and "…".
    const QFontMetricsF sm(stateFont(tool->installed.has_value()));
    const qreal full = sm.horizontalAdvance(c->stateText);
    const qreal shortest = std::min(full, sm.horizontalAdvance(c->stateText.left(2) + QChar(0x2026)));
    qreal pills = 0;
    for (StatePill& pill : wanted) {
        const QSizeF s = StatusPill::naturalSize(pill.text, pill.showsDot);
        if (shortest + pills + kStateGap + s.width() > width) continue;
        pill.rect = QRectF(QPointF(0, out.rect.top()), s);
        pills += kStateGap + s.width();
        out.pills.push_back(pill);
    }
    const qreal room = std::max<qreal>(0, width - pills);
    out.state = full <= room ? c->stateText : sm.elidedText(c->stateText, Qt::ElideRight, room);
    out.stateElided = out.state != c->stateText;
    out.stateWidth = sm.horizontalAdvance(out.state);
    qreal x = left + out.stateWidth;
    for (StatePill& pill : out.pills) {
        x += kStateGap;
        pill.rect.moveLeft(x);
        x += pill.rect.width();
    }
    return out;
}

QString ToolRowDelegate::toolTipAt(const QRect& rowRect, const QModelIndex& index, const QPoint& at) const {
    const auto* model = qobject_cast<const ToolListModel*>(index.model());
    const ManagedTool* tool = model ? model->toolAt(index.row()) : nullptr;
    const ToolRowContent* c = model ? model->contentAt(index.row()) : nullptr;
    if (!tool || !c) return {};
    const QRect quit = quitButtonRect(rowRect, index);
    if (quit.contains(at)) return QStringLiteral("关闭 ") + c->nameZh;
    if (tool->installed && tool->installed->isRunning) {
        const qreal d = runningDotDiameter(kIcon);
        const QRectF tile(rowRect.left() + kPadX, rowRect.center().y() - kIcon / 2 - 1, kIcon, kIcon);
        if (QRectF(tile.right() + 2 - d, tile.bottom() + 2 - d, d, d).contains(at)) return QStringLiteral("正在运行");
    }
    const StateLine line = stateLine(rowRect, index);
    if (line.stateElided && at.y() >= line.rect.top() && at.x() < line.rect.left() + line.stateWidth + kStateGap / 2.0)
        return c->stateText;
    // Names cut by the row's width show whole in the tooltip.
    const int left = rowRect.left() + kPadX + static_cast<int>(kIcon) + 2 + kGap;
    const int right = quit.isValid() ? quit.left() - kGap : rowRect.right() - kPadX;
    int needed = QFontMetrics(zhFont()).horizontalAdvance(c->nameZh);
    if (!c->nameEn.isEmpty()) needed += 4 + QFontMetrics(enFont()).horizontalAdvance(c->nameEn);
    if (needed > right - left) return c->nameEn.isEmpty() ? c->nameZh : c->nameZh + QStringLiteral(" ") + c->nameEn;
    return {};
}

void ToolRowDelegate::setHoveredQuit(QAbstractItemView* view, const QPersistentModelIndex& index) {
    // Mouse moves arrive continuously; without this return each move inside the button would
    // restart the fade.
    if (index == hoveredQuit_) return;
    fadeView_ = view;
    hoveredQuit_ = index;
    fade_->stop();
    fade_->setStartValue(0.0);
    fade_->setEndValue(index.isValid() ? 1.0 : 0.0);
    // Set after the animation's end values, since changing those can itself emit valueChanged and
    // overwrite the progress. Only entering a button is animated; on leaving, the highlight drops
    // to 0 at once.
    hoverProgress_ = 0.0;
    if (index.isValid()) fade_->start();
    view->viewport()->update();
}

bool ToolRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    // The delegate's parent must be the item view itself, as ToolListPane sets it up; with another
    // parent neither hover nor clicks are handled here.
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    const auto* tools = qobject_cast<ToolListModel*>(model);
    if (!view || !tools) return false;
    if (event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        setHoveredQuit(view, quitButtonRect(option.rect, index).contains(at) ? QPersistentModelIndex(index)
                                                                             : QPersistentModelIndex());
        // Hover is only observed; returning false leaves the move to the view's normal handling.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
        event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton ||
            !quitButtonRect(option.rect, index).contains(mouse->position().toPoint()))
            return false;
        // The button takes the click; the row's selection stays as it was.
        if (event->type() == QEvent::MouseButtonRelease) {
            if (const ManagedTool* tool = tools->toolAt(index.row())) {
                // A copy, because toolAt points into rows_ and a model update during the call
                // would change or free the value being passed.
                const ManagedTool copy = *tool;
                store_.terminateTool(copy, false);
            }
        }
        return true;
    }
    return false;
}

bool ToolRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    const auto* model = qobject_cast<const ToolListModel*>(index.model());
    const ManagedTool* tool = model ? model->toolAt(index.row()) : nullptr;
    if (!tool || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = toolTipAt(option.rect, index, event->pos());
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), style::plainToolTip(tip), view);
    return true;
}

// ---- Pane -----------------------------------------------------------------------

ToolListPane::ToolListPane(ToolsHubStore& store, QWidget* parent) : QStackedWidget(parent), store_(store) {
    setObjectName(QStringLiteral("toolListPane"));
    model_ = new ToolListModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("toolList"));
    list_->setModel(model_);
    delegate_ = new ToolRowDelegate(store_, list_);
    list_->setItemDelegate(delegate_);
    list_->setUniformItemSizes(true);
    // Without tracking, moves arrive only while a mouse button is held, and the quit button's
    // hover would not follow the pointer.
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(0);
    addWidget(list_);
    empty_ = new EmptyStateView(QStringLiteral("无匹配工具"), QStringLiteral("magnifyingglass"),
                                QStringLiteral("请调整搜索关键词或切换左侧分类"));
    empty_->setObjectName(QStringLiteral("toolListEmpty"));
    addWidget(empty_);

    // Connected after setModel, which gives the view a new selection model; a connection made
    // earlier would listen to the old one.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        // Skips changes made by syncSelection, and an invalid current row too, so a selected tool
        // that is filtered out stays selected in the store and is highlighted again when it
        // returns.
        if (syncing_ || !current.isValid()) return;
        if (const ManagedTool* tool = model_->toolAt(current.row())) store_.setSelectedToolId(tool->id);
    });
    connect(&store_, &ToolsHubStore::filteredMainToolsChanged, this, &ToolListPane::reload);
    connect(&store_, &ToolsHubStore::selectedToolIdChanged, this, &ToolListPane::syncSelection);
    connect(&store_, &ToolsHubStore::iconCacheChanged, list_->viewport(), qOverload<>(&QWidget::update));
    // The signals above report later changes only, so the first fill is done here.
    reload();
}

void ToolListPane::reload() {
    model_->setTools(store_.tools(), store_.filteredMainToolIndices());
    setCurrentWidget(model_->rowCount() > 0 ? static_cast<QWidget*>(list_) : empty_);
    // Must follow setTools: a model reset drops the view's selection, and rows are looked up in
    // the new list.
    syncSelection();
}

void ToolListPane::syncSelection() {
    const auto& id = store_.selectedToolId();
    const int row = id ? model_->rowOf(*id) : -1;
    const QModelIndex target = model_->index(row);
    // Nothing to do if the view already agrees. For a real row, being current is not enough; it
    // must also be selected, because Qt keeps the two states separately.
    if (list_->currentIndex() == target && (row < 0 || list_->selectionModel()->isSelected(target))) return;
    syncing_ = true;
    if (row >= 0) {
        list_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    } else {
        // Clears both the current index and the selection, so no row keeps a highlight for a tool
        // that is not listed.
        list_->selectionModel()->clear();
    }
    syncing_ = false;
}

}  // namespace orvane::app
