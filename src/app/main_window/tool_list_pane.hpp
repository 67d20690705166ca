#pragma once
// The main window's middle column for every destination but storage: one
// compact row per tool of the store's `filteredMainTools`, selectable (the
// selection is the store's `selectedToolId`), with icon, names, state line,
// pills and, for a running app, a compact "关闭" button; "无匹配工具" when
// the list is empty. A model over the store's list and one delegate, so a
// thousand rows cost a thousand paints of visible rows, not widgets.
// Main thread only.

#include <QAbstractListModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/models/managed_tool.hpp"

class QListView;
class QVariantAnimation;

namespace orvane::app {

class ToolsHubStore;
class EmptyStateView;

// What a row shows besides its icon, worked out once per list change.
struct ToolRowContent {
    QString nameZh;
    QString nameEn;     // empty when it equals the Chinese name ignoring case
    QString stateText;  // "v1.2", "源码 · main" or "未安装"
    bool stateIsTertiary = false;
    bool runningPill = false;
    bool updatePill = false;
    QString dirtyPill;  // "3 改动", or empty
    bool showsQuit = false;

    static ToolRowContent of(const ManagedTool& tool);
    // The row's texts in display order, pills included (for tests and accessibility).
    QStringList items() const;
};

class ToolListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ToolIdRole = Qt::UserRole + 1, NameZhRole, NameEnRole, StateItemsRole, ShowsQuitRole };
    using QAbstractListModel::QAbstractListModel;

    // The tools at `indices` of `all`, in that order. Same ids in the same
    // order: rows are updated in place (selection and scroll position stay);
    // otherwise the model is reset. Only new or changed tools are copied.
    void setTools(const std::vector<ManagedTool>& all, const std::vector<std::size_t>& indices);
    const ManagedTool* toolAt(int row) const;
    const ToolRowContent* contentAt(int row) const;
    int rowOf(const std::string& toolId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Row {
        ManagedTool tool;
        ToolRowContent content;
    };
    std::vector<Row> rows_;
    std::unordered_map<std::string, Row> seen_;  // rows filtered out of view, by tool id
};

class ToolRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ToolRowDelegate(ToolsHubStore& store, QObject* parent);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Where a row's quit button lies (empty when the row has none).
    QRect quitButtonRect(const QRect& rowRect, const QModelIndex& index) const;

    // The state line as drawn in a row: the state text, shortened first when
    // the pills need the room; a pill is left out only when even the
    // shortest state text leaves no room for it.
    struct StatePill {
        QString text;
        QColor tint;
        bool showsDot = false;
        QRectF rect;
    };
    struct StateLine {
        QRectF rect;       // the line's whole band
        QString state;     // as drawn, maybe ending in "…"
        qreal stateWidth;  // drawn width of `state`
        bool stateElided = false;
        QList<StatePill> pills;
    };
    StateLine stateLine(const QRect& rowRect, const QModelIndex& index) const;
    // The tooltip at `at` in a row: the quit button's help, "正在运行" on the
    // running dot, or a name or state text that the row cuts short.
    QString toolTipAt(const QRect& rowRect, const QModelIndex& index, const QPoint& at) const;

private:
    void setHoveredQuit(QAbstractItemView* view, const QPersistentModelIndex& index);

    ToolsHubStore& store_;
    QPersistentModelIndex hoveredQuit_;
    qreal hoverProgress_ = 0;
    QVariantAnimation* fade_;
    QAbstractItemView* fadeView_ = nullptr;
};

class ToolListPane : public QStackedWidget {
    Q_OBJECT
public:
    explicit ToolListPane(ToolsHubStore& store, QWidget* parent = nullptr);

    QListView* listView() const { return list_; }
    ToolListModel* model() const { return model_; }
    ToolRowDelegate* delegate() const { return delegate_; }
    // Re-reads the store's list (on every change of its inputs).
    void reload();

private:
    void syncSelection();

    ToolsHubStore& store_;
    QListView* list_;
    ToolListModel* model_;
    ToolRowDelegate* delegate_;
    EmptyStateView* empty_;
    bool syncing_ = false;
};

}  // namespace orvane::app
