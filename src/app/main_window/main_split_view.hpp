#pragma once
// The main window: a toolbar (search bound both ways to the store's
// `searchText`, quit all, update all, command palette, refresh), three
// columns in a splitter (sidebar; tool list or audit log; tool detail,
// placeholder or storage page), the store's banner overlaid at the bottom and
// the command palette, a fresh window-modal dialog while the store's
// `isCommandPalettePresented` is set. The window keeps no state of its own:
// every selection lives in the store. The first showing with an empty tool
// list starts a remote refresh. Main thread only.

#include <QMainWindow>
#include <QPointer>

#include "app/command_palette/command_palette_view.hpp"

class QAction;
class QLineEdit;
class QSplitter;
class QStackedWidget;

namespace orvane::app {

class ToolsHubStore;
class PanelService;
class SidebarView;
class ToolListPane;
class StorageAndAuditView;
class StorageOverviewDetail;
class ToolDetailView;
class EmptyStateView;
class BannerView;

class MainSplitView : public QWidget {
    Q_OBJECT
public:
    MainSplitView(ToolsHubStore& store, QWidget* parent = nullptr);

    SidebarView* sidebar() const { return sidebar_; }
    ToolListPane* toolList() const { return toolList_; }
    ToolDetailView* detail() const { return detail_; }

private:
    void syncColumns();
    void syncDetail();

    ToolsHubStore& store_;
    QSplitter* splitter_;
    SidebarView* sidebar_;
    QStackedWidget* middle_;
    ToolListPane* toolList_;
    StorageAndAuditView* audit_;
    QStackedWidget* detailColumn_;
    EmptyStateView* placeholder_;
    StorageOverviewDetail* storage_;
    ToolDetailView* detail_ = nullptr;
    BannerView* banner_;
    bool storageShown_ = false;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `panels` asks the palette's confirmations; null answers "cancel".
    MainWindow(ToolsHubStore& store, PanelService* panels, QWidget* parent = nullptr);

    MainSplitView* splitView() const { return split_; }
    CommandPaletteView* palette() const { return palette_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolbar();
    void syncToolbar();
    void syncPalette();

    ToolsHubStore& store_;
    PanelService* panels_;
    MainSplitView* split_;
    QLineEdit* search_;
    QAction* quitAll_;
    QAction* updateAll_;
    QPointer<CommandPaletteView> palette_;
};

}  // namespace orvane::app
