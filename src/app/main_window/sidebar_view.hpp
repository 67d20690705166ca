#pragma once
// The main window's sidebar: sections "总览", "分类" and "维护" with one
// row per destination, a count badge from 1 up, and the selection bound both
// ways to the store's `selectedDestination`. Main thread only.

#include <QAbstractListModel>
#include <QListView>
#include <optional>
#include <vector>

#include "app/app/hub_types.hpp"

namespace orvane::app {

class ToolsHubStore;

struct SidebarRow {
    bool isHeader = false;
    QString text;
    QString symbol;
    std::optional<int> badge;  // shown only when at least 1
    SidebarDestination destination;
};

// The rows in display order, headers included, for the store's current state.
std::vector<SidebarRow> sidebarRows(const ToolsHubStore& store);

class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, SymbolRole, BadgeRole };
    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<SidebarRow> rows);
    const std::vector<SidebarRow>& rows() const { return rows_; }
    int rowOf(const SidebarDestination& destination) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<SidebarRow> rows_;
};

class SidebarView : public QListView {
    Q_OBJECT
public:
    explicit SidebarView(ToolsHubStore& store, QWidget* parent = nullptr);

    SidebarModel* sidebarModel() const { return model_; }
    void reload();

private:
    void syncSelection();

    ToolsHubStore& store_;
    SidebarModel* model_;
    bool syncing_ = false;
};

}  // namespace orvane::app
