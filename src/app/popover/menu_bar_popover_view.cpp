#include "app/popover/menu_bar_popover_view.hpp"

#include <QAction>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/app/symbol_icons.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/style.hpp"
#include "app/popover/popover_chrome.hpp"

namespace orvane::app {

namespace {

// The order here is the tab numbering: rebuild() sends titles to the header in this order, and the
// tabActivated handler turns an index back into a tab through the same list.
std::vector<PopoverTab> visibleTabs(bool developerMode) {
    if (developerMode) return {PopoverTab::installed, PopoverTab::all, PopoverTab::workspace};
    return {PopoverTab::installed, PopoverTab::all};
}

}  // namespace

void runRowCommand(ToolsHubStore& store, const RowCommand& command) {
    using K = RowCommand::Kind;
    const ManagedTool& tool = command.tool;
    switch (command.kind) {
        case K::open:
            store.openTool(tool);
            break;
        case K::quit:
            store.terminateTool(tool, false);
            break;
        case K::forceQuit:
            store.terminateTool(tool, true);
            break;
        case K::relaunch:
            store.relaunchTool(tool);
            break;
        case K::setIdleOverride:
            store.setIdleAutoQuitOverride(command.idleMinutes, tool);
            break;
        case K::update:
            store.perform(ToolAction::update(tool.id));
            break;
        case K::install:
            store.perform(ToolAction::install(tool.id));
            break;
        case K::devBuild:
            store.perform(ToolAction::devBuildAndInstall(tool.id));
            break;
        // A tool without a local project makes this command and the terminal one do nothing.
        case K::revealSource:
            if (tool.localProject) store.revealInFinder(std::filesystem::path(tool.localProject->rootPath));
            break;
        case K::openSourceInTerminal:
            if (tool.localProject) store.openInTerminal(QString::fromStdString(tool.localProject->rootPath));
            break;
        case K::rollback:
            store.perform(ToolAction::rollback(tool.id, command.snapshotId));
            break;
        case K::togglePin:
            store.togglePin(tool);
            break;
        // The selection is stored before the window action runs, so the window opens onto a store
        // that already points at this tool. The action may be unset, hence the test before the
        // call.
        case K::showInMainWindow:
            store.setSelectedToolId(tool.id);
            store.setSelectedDestination(SidebarDestination::all());
            if (store.openMainWindowAction()) store.openMainWindowAction()();
            break;
        case K::revealApp:
            if (tool.installed) store.revealInFinder(tool.installed->bundleURL);
            break;
        case K::uninstall:
            store.perform(ToolAction::uninstall(tool.id, false));
            break;
    }
}

MenuBarPopoverView::MenuBarPopoverView(ToolsHubStore& store, Now now, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {
    setObjectName(QStringLiteral("popover"));
    setWindowTitle(QStringLiteral("Orvane Tools"));
    setFixedSize(kWidth, kHeight);

    auto environment = std::make_shared<RowEnvironment>();
    environment->run = [store = QPointer<ToolsHubStore>(&store)](const RowCommand& command) {
        if (store) runRowCommand(*store, command);
    };
    environment->menuEntries = [store = QPointer<ToolsHubStore>(&store)](const ManagedTool& tool) {
        return store ? rowMenuEntries(tool, store->preferences()) : std::vector<MenuEntry>{};
    };
    environment->symbol = [](std::string_view name) {
        return SymbolIcons::icon(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    };
    auto inputsFor = [this](const ManagedTool& tool, bool inRunningGroup) {
        RowInputs inputs{tool, inRunningGroup, false, std::nullopt, std::nullopt};
        if (!store_) return inputs;
        inputs.busy = runningTaskFor(tool, store_->activeTasks()) != nullptr;
        if (auto text = store_->idleCountdownText(tool)) inputs.countdown = text->toStdString();
        inputs.icon = store_->icon(tool);
        return inputs;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new PopoverHeaderBar(this);
    column->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("popoverScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    list_ = new PopoverSectionList(environment, inputsFor, [this] {
        if (store_) store_->terminateAllRunningTools();
    });
    list_->setAutoFillBackground(false);
    scroll_->setWidget(list_);
    column->addWidget(scroll_, 1);

    bottom_ = new PopoverBottomChrome(this);
    column->addWidget(bottom_);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncVisibleBand(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { syncVisibleBand(); });

    connect(header_, &PopoverHeaderBar::searchEdited, this, [this](const QString& text) {
        if (store_) store_->setSearchText(text);
    });
    connect(header_, &PopoverHeaderBar::refreshClicked, this, [this] {
        if (store_) store_->refresh(true);
    });
    connect(header_, &PopoverHeaderBar::mainWindowClicked, this, [this] { openMainWindow(); });
    connect(header_, &PopoverHeaderBar::settingsClicked, this, [this] { triggerShellAction("openSettings"); });
    connect(header_, &PopoverHeaderBar::tabActivated, this, [this](int index) {
        if (!store_) return;
        const auto tabs = visibleTabs(store_->preferences().developerModeEnabled);
        if (index >= 0 && index < static_cast<int>(tabs.size()))
            store_->setPopoverTab(tabs[static_cast<std::size_t>(index)]);
    });
    connect(header_, &PopoverHeaderBar::updateAllClicked, this, [this] {
        if (store_) store_->perform(ToolAction::updateAll());
    });
    connect(bottom_, &PopoverBottomChrome::quitClicked, this, [this] { triggerShellAction("quit"); });

    for (auto signal :
         {&ToolsHubStore::preferencesChanged, &ToolsHubStore::toolsChanged, &ToolsHubStore::activeTasksChanged,
          &ToolsHubStore::searchTextChanged, &ToolsHubStore::popoverTabChanged, &ToolsHubStore::isRefreshingChanged,
          &ToolsHubStore::bannerMessageChanged, &ToolsHubStore::bannerIsErrorChanged,
          &ToolsHubStore::bannerIsNoticeChanged, &ToolsHubStore::idleClockTickChanged,
          &ToolsHubStore::iconCacheChanged}) {
        connect(&store, signal, this, &MenuBarPopoverView::scheduleRebuild);
    }
    rebuild();
}

void MenuBarPopoverView::scheduleRebuild() {
    if (rebuildPending_) return;
    rebuildPending_ = true;
    // A direct rebuild() before the timer fires clears the flag, and the timer then finds nothing
    // to do.
    QTimer::singleShot(0, this, [this] {
        if (rebuildPending_) rebuild();
    });
}

void MenuBarPopoverView::rebuild() {
    rebuildPending_ = false;
    if (!store_) return;
    ++rebuilds_;
    const ToolsHubStore& store = *store_;
    const bool developerMode = store.preferences().developerModeEnabled;

    const auto tabs = visibleTabs(developerMode);
    QStringList titles;
    int current = -1;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const auto title = popoverTabTitle(tabs[i]);
        titles << QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        if (tabs[i] == store.popoverTab()) current = static_cast<int>(i);
    }
    header_->setTabs(titles, current);
    header_->setSearchText(store.searchText());
    header_->setRefreshing(store.isRefreshing());
    header_->setUpdatableCount(store.updatableCount());

    const std::string search = store.searchText().toStdString();
    list_->setSections(groupPopoverTools(store.filteredPopoverTools(), store.popoverTab() == PopoverTab::workspace),
                       popoverEmptyState(search));
    syncVisibleBand();

    std::size_t running = 0;
    for (const auto& tool : store.tools()) running += isRunning(tool) ? 1 : 0;
    bottom_->setTasks(store.activeTaskList());
    bottom_->setBanner(store.bannerMessage(), store.bannerIsError(), store.bannerIsNotice());
    bottom_->setFooter(running, developerMode);
}

// Passes the top offset and height of the view: offset 200 with a viewport 400 high means content
// from 200 to 600.
void MenuBarPopoverView::syncVisibleBand() {
    list_->setVisibleBand(scroll_->verticalScrollBar()->value(), scroll_->viewport()->height());
}

// Triggers the first action with this name; if none has been added to the widget, the click has no
// effect.
void MenuBarPopoverView::triggerShellAction(const char* objectName) {
    for (QAction* action : actions()) {
        if (action->objectName() == QLatin1String(objectName)) {
            action->trigger();
            return;
        }
    }
}

void MenuBarPopoverView::openMainWindow() {
    if (store_ && store_->openMainWindowAction()) store_->openMainWindowAction()();
}

void MenuBarPopoverView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!store_) return;
    store_->syncRunningStates(now_());
    // Rebuilds directly instead of waiting for the queued one, so the first paint already shows
    // the synced states.
    rebuild();
    // Visibility alone cannot tell a reopened popover from the original one. Show gives 1, hide 2,
    // show again 3: the first timer still holds 1 and stops, and only the last one goes on.
    const std::uint64_t generation = ++showGeneration_;
    QTimer::singleShot(0, this, [this, generation] {
        // Dropped when the popover closed (or opened again) meanwhile.
        if (generation != showGeneration_ || !isVisible() || !store_) return;
        if (store_->tools().empty()) {
            store_->refresh(true);
        } else {
            store_->syncRunningStates(now_());
        }
    });
}

void MenuBarPopoverView::hideEvent(QHideEvent* event) {
    ++showGeneration_;
    QWidget::hideEvent(event);
}

void MenuBarPopoverView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), style::windowBackground());
    p.setPen(QPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.18), 1));
    // A pen 1 wide is centred on its path, so the half-unit inset keeps the whole border inside:
    // at width 412 the sides run at 0.5 and 411.5.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace orvane::app
