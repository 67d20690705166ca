#include "app/main_window/main_split_view.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/app/tools_hub_store.hpp"
#include "app/command_palette/command_palette_view.hpp"
#include "app/components/glass_button.hpp"
#include "app/components/style.hpp"
#include "app/main_window/banner_view.hpp"
#include "app/main_window/empty_state_view.hpp"
#include "app/main_window/sidebar_view.hpp"
#include "app/main_window/storage_pages.hpp"
#include "app/main_window/tool_detail_view.hpp"
#include "app/main_window/tool_list_pane.hpp"

namespace orvane::app {

namespace {

// Minimum and maximum are enforced by constrain; the ideal is a starting width for the splitter,
// which the user can then drag.
struct ColumnWidths {
    int minimum, ideal, maximum;
};
constexpr ColumnWidths kSidebar{190, 215, 260};
constexpr ColumnWidths kList{280, 320, 400};
constexpr ColumnWidths kAudit{320, 380, QWIDGETSIZE_MAX};

void constrain(QWidget* w, ColumnWidths widths) {
    w->setMinimumWidth(widths.minimum);
    w->setMaximumWidth(widths.maximum);
}

}  // namespace

MainSplitView::MainSplitView(ToolsHubStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("mainSplitView"));
    setMinimumSize(920, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("mainSplitter"));
    // A column can be dragged down to its minimum width but not closed.
    splitter_->setChildrenCollapsible(false);
    splitter_->setHandleWidth(1);
    layout->addWidget(splitter_);

    sidebar_ = new SidebarView(store_);
    constrain(sidebar_, kSidebar);
    splitter_->addWidget(sidebar_);

    middle_ = new QStackedWidget;
    middle_->setObjectName(QStringLiteral("middleColumn"));
    toolList_ = new ToolListPane(store_);
    audit_ = new StorageAndAuditView(store_);
    middle_->addWidget(toolList_);
    middle_->addWidget(audit_);
    // The limits sit on the stack and not on its pages, so syncColumns can swap them along with
    // the page.
    constrain(middle_, kList);
    splitter_->addWidget(middle_);

    detailColumn_ = new QStackedWidget;
    detailColumn_->setObjectName(QStringLiteral("detailColumn"));
    placeholder_ =
        new EmptyStateView(QStringLiteral("选择一款工具"), QStringLiteral("square.grid.2x2"),
                           QStringLiteral("在左侧列表中选择工具以查看版本、签名状态、回滚快照或触发本地构建。"));
    placeholder_->setObjectName(QStringLiteral("detailPlaceholder"));
    storage_ = new StorageOverviewDetail(store_);
    detailColumn_->addWidget(placeholder_);
    detailColumn_->addWidget(storage_);
    splitter_->addWidget(detailColumn_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 0);
    // Extra window width goes to the detail column; the other two keep their size.
    splitter_->setStretchFactor(2, 1);
    // At the minimum window width of 920 this asks for 215, 320 and 385.
    splitter_->setSizes({kSidebar.ideal, kList.ideal, 920 - kSidebar.ideal - kList.ideal});

    // A child of this view but not in its layout, so it floats over the splitter.
    banner_ = new BannerView(store_, this);

    connect(&store_, &ToolsHubStore::selectedDestinationChanged, this, &MainSplitView::syncColumns);
    connect(&store_, &ToolsHubStore::selectedToolChanged, this, &MainSplitView::syncDetail);
    connect(&store_, &ToolsHubStore::toolsChanged, this, &MainSplitView::syncDetail);
    syncColumns();
}

// Switches the middle column between tool list and storage page, then brings the detail column
// into line.
void MainSplitView::syncColumns() {
    const bool storage = store_.selectedDestination() == SidebarDestination::storage();
    // Widths are reset only when the mode flips, so a width the user has dragged survives moving
    // between two destinations of the same mode.
    const bool changed = storage != storageShown_;
    storageShown_ = storage;
    middle_->setCurrentWidget(storage ? static_cast<QWidget*>(audit_) : toolList_);
    // The new limits come before the sizes below, because the splitter fits requested sizes to the
    // limits in force.
    constrain(middle_, storage ? kAudit : kList);
    if (changed) {
        QList<int> sizes = splitter_->sizes();
        if (sizes.size() == 3) {
            // Trades width between middle and detail and leaves the sidebar alone. From 215, 320,
            // 385 the storage page gets 380 of the shared 705 and the detail column 325.
            const int total = sizes[1] + sizes[2];
            sizes[1] = storage ? kAudit.ideal : kList.ideal;
            sizes[2] = std::max(0, total - sizes[1]);
            splitter_->setSizes(sizes);
        }
    }
    // Needs storageShown_ to be up to date. It also lets a tool page catch up with changes that
    // syncDetail skipped while storage was shown.
    syncDetail();
}

// Shows the storage page first of all, then the placeholder if nothing is selected, then the
// selected tool's page. That page stays in the stack while another is shown, so choosing the same
// tool again reuses it.
void MainSplitView::syncDetail() {
    if (storageShown_) {
        detailColumn_->setCurrentWidget(storage_);
        return;
    }
    const std::optional<ManagedTool> selected = store_.selectedTool();
    if (!selected) {
        detailColumn_->setCurrentWidget(placeholder_);
        return;
    }
    // The same tool gets its new values in place, so a store update does not rebuild the page the
    // user is working in.
    if (detail_ && detail_->tool().id == selected->id) {
        detail_->setTool(*selected);
    } else {
        if (detail_) {
            // A click inside the old page may have led here: delete it later.
            detailColumn_->removeWidget(detail_);
            // removeWidget leaves the page a child of the stack, so it is hidden until the
            // deferred deletion runs. Clearing its name keeps a lookup by name from finding it
            // next to its successor.
            detail_->hide();
            detail_->setObjectName(QString());
            detail_->deleteLater();
        }
        detail_ = new ToolDetailView(store_, *selected);
        detailColumn_->addWidget(detail_);
    }
    detailColumn_->setCurrentWidget(detail_);
}

// ---- Window ---------------------------------------------------------------------

MainWindow::MainWindow(ToolsHubStore& store, PanelService* panels, QWidget* parent)
    : QMainWindow(parent), store_(store), panels_(panels) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvane Tools"));
    split_ = new MainSplitView(store_);
    setCentralWidget(split_);
    buildToolbar();
    resize(1020, 660);
    connect(&store_, &ToolsHubStore::isCommandPalettePresentedChanged, this, &MainWindow::syncPalette);
    syncPalette();
}

void MainWindow::buildToolbar() {
    auto* bar = new QToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("mainToolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Stops the main window's own context menu, through which the toolbar could be hidden.
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, bar);

    auto* spacer = new QWidget;
    // The empty widget grows and pushes the controls that follow to the trailing edge.
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);

    search_ = new QLineEdit;
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setPlaceholderText(QStringLiteral("搜索中文名、英文名或 Bundle ID"));
    search_->setClearButtonEnabled(true);
    search_->setFixedWidth(240);
    search_->setText(store_.searchText());
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { store_.setSearchText(text); });
    connect(&store_, &ToolsHubStore::searchTextChanged, this, [this] {
        // While the user types, the store's echo matches the field and ends here. Setting the text
        // again would move the cursor to the end.
        if (search_->text() == store_.searchText()) return;
        // Keeps a change that came from the store from being sent back to it through textChanged.
        const QSignalBlocker block(search_);
        search_->setText(store_.searchText());
    });
    bar->addWidget(search_);

    auto* quitAll = new GlassButton(QString(), GlassButton::Kind::glass, false, QStringLiteral("stop.circle"));
    quitAll->setObjectName(QStringLiteral("quitAllButton"));
    quitAll->setTextColour(style::named(style::Named::red));
    connect(quitAll, &QPushButton::clicked, this, [this] { store_.terminateAllRunningTools(); });
    // The returned action is kept because a toolbar widget is shown and hidden through its action,
    // not through the widget itself.
    quitAll_ = bar->addWidget(quitAll);

    auto* updateAll =
        new GlassButton(QString(), GlassButton::Kind::prominent, false, QStringLiteral("arrow.down.circle.fill"));
    updateAll->setObjectName(QStringLiteral("updateAllButton"));
    connect(updateAll, &QPushButton::clicked, this, [this] { store_.perform(ToolAction::updateAll()); });
    updateAll_ = bar->addWidget(updateAll);

    auto* palette =
        new GlassButton(QStringLiteral("命令面板"), GlassButton::Kind::glass, false, QStringLiteral("command"));
    palette->setObjectName(QStringLiteral("paletteButton"));
    palette->setToolTip(QStringLiteral("打开命令面板 (⌘K)"));
    connect(palette, &QPushButton::clicked, this, [this] { store_.setIsCommandPalettePresented(true); });
    bar->addWidget(palette);

    auto* refresh =
        new GlassButton(QStringLiteral("刷新"), GlassButton::Kind::glass, false, QStringLiteral("arrow.clockwise"));
    refresh->setObjectName(QStringLiteral("refreshButton"));
    refresh->setToolTip(QStringLiteral("重新扫描本机应用与远程软件源 (⌘R)"));
    connect(refresh, &QPushButton::clicked, this, [this] { store_.refresh(true); });
    bar->addWidget(refresh);

    // The loop over a braced list works because the four signals have the same pointer type; one
    // with other parameters needs its own connect.
    for (auto signal : {&ToolsHubStore::runningToolsChanged, &ToolsHubStore::updatableCountChanged,
                        &ToolsHubStore::selectedDestinationChanged, &ToolsHubStore::toolsChanged})
        connect(&store_, signal, this, &MainWindow::syncToolbar);
    syncToolbar();
}

void MainWindow::syncToolbar() {
    const auto running = store_.runningTools().size();
    // The name must match the one given in buildToolbar, since findChild returns null on a
    // mismatch and the result is used at once.
    auto* quitAll = findChild<GlassButton*>(QStringLiteral("quitAllButton"));
    quitAll->setText(QStringLiteral("全部关闭 (%1)").arg(running));
    // The count changes the text's width, so the toolbar layout is told to ask for the size again.
    quitAll->updateGeometry();
    // Shown only on the running destination and with at least one running tool. The update button
    // below depends on its count alone.
    quitAll_->setVisible(running > 0 && store_.selectedDestination() == SidebarDestination::running());
    const int updatable = store_.updatableCount();
    auto* updateAll = findChild<GlassButton*>(QStringLiteral("updateAllButton"));
    updateAll->setText(QStringLiteral("全部更新 (%1)").arg(updatable));
    updateAll->updateGeometry();
    updateAll_->setVisible(updatable >= 1);
}

// Makes the dialog match the store's flag. palette_ is non-null exactly while a dialog opened here
// counts as open, so a repeated true does not open a second one.
void MainWindow::syncPalette() {
    if (store_.isCommandPalettePresented()) {
        if (palette_) return;
        // A fresh dialog each time: the query starts empty and the field takes focus.
        palette_ = new CommandPaletteView(store_, panels_, this);
        palette_->setAttribute(Qt::WA_DeleteOnClose);
        // Handles a close that starts in the dialog. palette_ is cleared before the flag, because
        // the store's signal can call syncPalette again straight away, which would otherwise close
        // the same dialog twice.
        connect(palette_, &QDialog::finished, this, [this] {
            palette_ = nullptr;  // closing itself; the flag follows
            store_.setIsCommandPalettePresented(false);
        });
        // Returns at once instead of waiting for the dialog, so the result arrives through
        // finished.
        palette_->open();
    } else if (palette_) {
        CommandPaletteView* open = palette_;
        // Cleared before close(), which emits finished on the way; the dialog then deletes itself,
        // and the member must not keep its address.
        palette_ = nullptr;
        open->close();
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Also runs when the window is shown again later, and refreshes then only if the tool list is
    // still empty.
    if (store_.tools().empty()) store_.refresh(true);
}

}  // namespace orvane::app
