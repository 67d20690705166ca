/*
 * Builds the sidebar's rows from the store and keeps the list's selection equal to the store's
 * destination. `sidebarRows` computes a fresh list when one of the connected store signals fires,
 * `SidebarModel::setRows` works out how little of it has to be announced, and `SidebarDelegate`
 * paints what the model's roles return. A user's choice travels from the selection model to the
 * store, and changes in the store come back through `syncSelection`, where `syncing_` stops the
 * second path from triggering the first. `reload` has to set the rows before it syncs the
 * selection, because row numbers refer to the current rows.
 */
#include "app/main_window/sidebar_view.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include "app/app/tools_hub_store.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {

// Passes the length explicitly because a string view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The default destination has no meaning in a header, so `isHeader` must be tested before
// `destination` is used, as `rowOf` and the selection handler do.
SidebarRow header(const char* text) { return SidebarRow{true, QString::fromUtf8(text), {}, std::nullopt, {}}; }
SidebarRow row(const char* text, const char* symbol, std::optional<int> badge, SidebarDestination destination) {
    return SidebarRow{false, QString::fromUtf8(text), QString::fromUtf8(symbol), badge, destination};
}

class SidebarDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const bool isHeader = index.data(SidebarModel::IsHeaderRole).toBool();
        return {150, isHeader ? 28 : 28};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect.adjusted(8, 0, -8, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (index.data(SidebarModel::IsHeaderRole).toBool()) {
            p->setFont(style::font(style::TextStyle::caption, style::Weight::semibold));
            p->setPen(style::foreground(style::Foreground::tertiary));
            p->drawText(r.adjusted(4, 6, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
            p->restore();
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        if (selected) {
            QPainterPath bg;
            bg.addRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 6, 6);
            p->fillPath(bg, style::withAlpha(style::named(style::Named::accent), 0.18));
        }
        const QColor accent = style::named(style::Named::accent);
        paintSymbol(*p, QRectF(r.left() + 6, r.center().y() - 7, 14, 14),
                    index.data(SidebarModel::SymbolRole).toString(), accent);
        // The badge is measured and drawn before the title, since its width decides where the
        // title is cut. In an item 200 wide starting at 0, `r` runs from 8 to 191 and `right`
        // starts at 183; a badge 14 wide moves it to 161, which leaves the title 125 pixels from x
        // = 36.
        const QVariant badge = index.data(SidebarModel::BadgeRole);
        int right = r.right() - 8;
        if (badge.isValid()) {
            const QFont f =
                style::font(style::TextStyle::caption2, style::Weight::regular, style::Digits::monospacedDigits);
            p->setFont(f);
            p->setPen(style::foreground(style::Foreground::secondary));
            const QString n = QString::number(badge.toInt());
            const int w = QFontMetrics(f).horizontalAdvance(n);
            p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignRight | Qt::AlignVCenter, n);
            right -= w + 8;
        }
        const QFont f = style::font(style::TextStyle::body);
        p->setFont(f);
        p->setPen(style::foreground(style::Foreground::primary));
        const int x = r.left() + 28;
        p->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(f).elidedText(text, Qt::ElideRight, right - x));
        p->restore();
    }
};

}  // namespace

std::vector<SidebarRow> sidebarRows(const ToolsHubStore& store) {
    const auto& tools = store.tools();
    std::vector<SidebarRow> rows;
    rows.push_back(header("总览"));
    rows.push_back(row("全部工具", "square.grid.2x2", static_cast<int>(tools.size()), SidebarDestination::all()));
    rows.push_back(row("运行中", "play.circle.fill", static_cast<int>(store.runningTools().size()),
                       SidebarDestination::running()));
    rows.push_back(row("已安装", "checkmark.circle", store.installedCount(), SidebarDestination::installed()));
    rows.push_back(row("可更新", "arrow.down.circle", store.updatableCount(), SidebarDestination::updates()));
    // With developer mode off the row does not exist at all. If its destination is still selected
    // in the store, `rowOf` finds nothing and the view shows no selection.
    if (store.preferences().developerModeEnabled)
        rows.push_back(row("本地工作区", "hammer", store.localProjectCount(), SidebarDestination::workspace()));
    rows.push_back(header("分类"));
    for (const ToolCategory category : ToolCategory::allCases()) {
        int count = 0;
        for (const ManagedTool& tool : tools)
            if (tool.category() == category) ++count;
        // A category without tools gets no row, so rows can appear and vanish as the tool list
        // changes; `setRows` then takes its reset path.
        if (count == 0) continue;
        rows.push_back(SidebarRow{false, q(category.titleZh()), q(category.symbolName()), count,
                                  SidebarDestination::category(category)});
    }
    rows.push_back(header("维护"));
    rows.push_back(row("存储与日志", "internaldrive", std::nullopt, SidebarDestination::storage()));
    return rows;
}

// Compares kind, title and destination row by row. If they all match, just the badges are updated,
// so a count going from 3 to 4 repaints one row and leaves selection and scroll position alone.
// Any other difference resets the model, which drops the view's selection; that is why
// `SidebarView::reload` calls `syncSelection` afterwards.
void SidebarModel::setRows(std::vector<SidebarRow> rows) {
    bool same = rows.size() == rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].isHeader == rows_[i].isHeader && rows[i].text == rows_[i].text &&
               rows[i].destination == rows_[i].destination;
    if (!same) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].badge == rows_[i].badge) continue;
        rows_[i].badge = rows[i].badge;
        emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
    }
}

int SidebarModel::rowOf(const SidebarDestination& destination) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (!rows_[i].isHeader && rows_[i].destination == destination) return static_cast<int>(i);
    return -1;
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SidebarRow& r = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return r.text;
        case IsHeaderRole:
            return r.isHeader;
        case SymbolRole:
            return r.symbol;
        case BadgeRole:
            // Zero, negative and absent counts all become an invalid variant, which is what the
            // delegate tests to leave the badge out. The stored row keeps the real number.
            return r.badge && *r.badge >= 1 ? QVariant(*r.badge) : QVariant();
        default:
            return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= rowCount()) return Qt::NoItemFlags;
    return rows_[static_cast<std::size_t>(index.row())].isHeader ? Qt::ItemIsEnabled
                                                                 : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

SidebarView::SidebarView(ToolsHubStore& store, QWidget* parent) : QListView(parent), store_(store) {
    setObjectName(QStringLiteral("sidebar"));
    model_ = new SidebarModel(this);
    // The model must be set before `selectionModel()` is connected below, because `setModel`
    // installs a new selection model.
    setModel(model_);
    setItemDelegate(new SidebarDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Valid because the delegate gives headers and ordinary rows the same height; giving them
    // different heights would require removing this.
    setUniformItemSizes(true);
    QPalette p = palette();
    p.setColor(QPalette::Base, style::withAlpha(style::foreground(style::Foreground::primary), 0.035));
    setPalette(p);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (syncing_ || !current.isValid()) return;
        const SidebarRow& r = model_->rows()[static_cast<std::size_t>(current.row())];
        // Headers are enabled though not selectable, so one can still become the current index. It
        // must not overwrite the store's destination.
        if (!r.isHeader) store_.setSelectedDestination(r.destination);
    });
    for (auto signal : {&ToolsHubStore::toolsChanged, &ToolsHubStore::preferencesChanged, &ToolsHubStore::countsChanged,
                        &ToolsHubStore::updatableCountChanged, &ToolsHubStore::runningToolsChanged})
        connect(&store_, signal, this, &SidebarView::reload);
    connect(&store_, &ToolsHubStore::selectedDestinationChanged, this, &SidebarView::syncSelection);
    reload();
}

void SidebarView::reload() {
    model_->setRows(sidebarRows(store_));
    syncSelection();
}

void SidebarView::syncSelection() {
    const int row = model_->rowOf(store_.selectedDestination());
    const QModelIndex target = model_->index(row);
    // An unknown destination gives row -1 and an invalid `target`, which equals the current index
    // when nothing is current. For a real row being current is not enough: it may be current
    // without being selected, and then the selection is still applied.
    if (currentIndex() == target && (row < 0 || selectionModel()->isSelected(target))) return;
    // The calls below emit `currentChanged`; the flag keeps that handler from writing the
    // destination back to the store.
    syncing_ = true;
    if (row >= 0)
        selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clear();
    syncing_ = false;
}

}  // namespace orvane::app
