#include "app/app/app_shell.hpp"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/app/shown_text.hpp"
#include "app/app/symbol_icons.hpp"
#include "core/actions/deep_link_command.hpp"

namespace orvane::app {

ViewFactory plainViewFactory() {
    ViewFactory factory;
    factory.makeMainWindow = [](ToolsHubStore& store) -> QWidget* {
        auto* window = new QMainWindow;
        window->setObjectName(QStringLiteral("main"));
        window->setWindowTitle(QStringLiteral("Orvane Tools"));
        window->resize(1020, 660);
        // The banner, so feedback shows until the real main window replaces this one.
        auto* banner = new QLabel(window);
        banner->setObjectName(QStringLiteral("banner"));
        banner->setAlignment(Qt::AlignCenter);
        banner->setTextFormat(Qt::PlainText);
        banner->setMargin(12);
        auto show = [banner, &store] {
            banner->setText(shownText(store.bannerMessage().value_or(QString()), true));
            banner->setStyleSheet(store.bannerIsError() ? QStringLiteral("color: #c2410c;") : QString());
        };
        QObject::connect(&store, &ToolsHubStore::bannerMessageChanged, banner, show);
        QObject::connect(&store, &ToolsHubStore::bannerIsErrorChanged, banner, show);
        show();
        auto* central = new QWidget(window);
        auto* layout = new QVBoxLayout(central);
        layout->addWidget(banner);
        layout->addStretch();
        window->setCentralWidget(central);
        return window;
    };
    factory.makePopover = [](ToolsHubStore&) -> QWidget* {
        auto* popover = new QWidget;
        popover->setObjectName(QStringLiteral("popover"));
        popover->resize(380, 560);
        return popover;
    };
    factory.makeSettingsWindow = [](ToolsHubStore&) -> QWidget* {
        auto* settings = new QWidget;
        settings->setObjectName(QStringLiteral("settings"));
        settings->setWindowTitle(QStringLiteral("设置"));
        settings->resize(560, 420);
        return settings;
    };
    return factory;
}

AppShell::AppShell(ToolsHubStore& store, AppDelegate& delegate, ViewFactory factory)
    : AppShell(store, delegate, std::move(factory), Options{}) {}

AppShell::AppShell(ToolsHubStore& store, AppDelegate& delegate, ViewFactory factory, Options options)
    : QObject(&store), store_(store), delegate_(delegate), factory_(std::move(factory)), options_(std::move(options)) {
    if (!options_.trayAvailable) options_.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    if (!options_.reportLine) {
        options_.reportLine = [](const QString& line) {
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
            std::fflush(stderr);
        };
    }
    makeActions();
    // A link that arrives before any window wired the handler opens the main
    // window, which wires it and hands the link on.
    connect(&delegate_, &AppDelegate::urlsWaiting, this, [this] {
        if (!quitting_) showMainWindow();
    });
    // A notification clicked before any window showed: the window first, as
    // for early links, so the link's work is not done out of sight.
    if (UpdateNotificationService* service = store_.notificationService()) {
        auto handOn = std::move(service->onDeepLinkActivated);
        service->onDeepLinkActivated = [guard = QPointer(this), handOn](const QString& link) {
            if (guard && !guard->quitting_ && !guard->store_.openMainWindowAction() &&
                DeepLinkCommand::parse(link.toStdString())) {
                guard->showMainWindow();
            }
            if (handOn) handOn(link);
        };
    }
}

// Windows and menus have no QObject parent, so they are deleted by hand. A window already
// destroyed elsewhere has left its QPointer null, and deleting null does nothing. The actions are
// children of the shell and go later, in the QObject destructor, after the widgets that show them.
AppShell::~AppShell() {
    delete mainWindow_.data();
    delete popover_.data();
    delete settings_.data();
    delete appMenu_;
    delete trayMenu_;
}

void AppShell::makeActions() {
    // Files each action in actions_ under its objectName, where the menus, updateActionStates()
    // and action() find it. The application-wide context lets a shortcut work from any window of
    // the app, but Qt still wants the action attached to a widget, which attachMenu() and
    // popover() see to.
    auto add = [this](const QString& name, const QString& title, const QKeySequence& shortcut, auto slot) {
        auto* action = new QAction(title, this);
        action->setObjectName(name);
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        action->setShortcutContext(Qt::ApplicationShortcut);
        connect(action, &QAction::triggered, this, slot);
        actions_[name] = action;
        return action;
    };
    add(QStringLiteral("checkForUpdates"), QStringLiteral("立即检查更新"), QKeySequence(Qt::CTRL | Qt::Key_R),
        [this] { store_.checkForUpdatesNow(true); });
    add(QStringLiteral("openCommandPalette"), QStringLiteral("打开命令面板…"), QKeySequence(Qt::CTRL | Qt::Key_K),
        [this] {
            showMainWindow();
            store_.setIsCommandPalettePresented(true);
        });
    add(QStringLiteral("updateAll"), QStringLiteral("全部更新"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_U),
        [this] { store_.perform(ToolAction::updateAll()); });
    add(QStringLiteral("toggleDeveloperMode"), QStringLiteral("开启开发者模式"),
        QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_D), [this] { store_.toggleDeveloperMode(); });
    add(QStringLiteral("openSettings"), QStringLiteral("设置"), QKeySequence(Qt::CTRL | Qt::Key_Comma),
        [this] { showSettings(); });
    add(QStringLiteral("quit"), QStringLiteral("退出"), QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { quit(); });

    // Both menus receive the same QAction objects, so one change of text or enabled state shows in
    // both. at() throws on an unknown name, so the add calls above must come first.
    auto fill = [this](QMenu* menu) {
        menu->addAction(actions_.at(QStringLiteral("checkForUpdates")));
        menu->addAction(actions_.at(QStringLiteral("openCommandPalette")));
        menu->addAction(actions_.at(QStringLiteral("updateAll")));
        menu->addSeparator();
        menu->addAction(actions_.at(QStringLiteral("toggleDeveloperMode")));
        menu->addSeparator();
        menu->addAction(actions_.at(QStringLiteral("openSettings")));
        menu->addAction(actions_.at(QStringLiteral("quit")));
    };
    appMenu_ = new QMenu(QStringLiteral("Orvane Tools"));
    appMenu_->setObjectName(QStringLiteral("appMenu"));
    fill(appMenu_);
    trayMenu_ = new QMenu;
    trayMenu_->setObjectName(QStringLiteral("trayMenu"));
    // Listed in the tray menu only, yet it is in actions_ too, so action() finds it as
    // "openMainWindow" and the popover gets it with the rest.
    auto* openMain = new QAction(QStringLiteral("打开主窗口"), this);
    openMain->setObjectName(QStringLiteral("openMainWindow"));
    connect(openMain, &QAction::triggered, this, [this] { showMainWindow(); });
    actions_[openMain->objectName()] = openMain;
    trayMenu_->addAction(openMain);
    trayMenu_->addSeparator();
    fill(trayMenu_);

    connect(&store_, &ToolsHubStore::updatableCountChanged, this, &AppShell::updateActionStates);
    connect(&store_, &ToolsHubStore::preferencesChanged, this, &AppShell::updateActionStates);
    connect(&store_, &ToolsHubStore::updatableCountChanged, this, &AppShell::updateTrayIcon);
    // Brings the fresh actions in line with the store, for example when developer mode was already
    // on. The tray icon has to wait for start(), as tray_ is still null.
    updateActionStates();
}

QAction* AppShell::action(const QString& name) const {
    auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

// Disabling "updateAll" at a count of 0 also silences its shortcut. The developer mode text names
// what the next click will do, not the current state.
void AppShell::updateActionStates() {
    actions_.at(QStringLiteral("updateAll"))->setEnabled(store_.updatableCount() > 0);
    actions_.at(QStringLiteral("toggleDeveloperMode"))
        ->setText(store_.preferences().developerModeEnabled ? QStringLiteral("关闭开发者模式")
                                                            : QStringLiteral("开启开发者模式"));
}

QImage AppShell::trayImage(int updatableCount, const QColor& colour, int side, qreal devicePixelRatio) {
    const QString symbol =
        updatableCount < 1 ? QStringLiteral("square.grid.2x2") : QStringLiteral("square.grid.2x2.fill");
    QImage image = SymbolIcons::image(symbol, QSize(side, side), colour, devicePixelRatio);
    // A count below 1 needs no badge, and a null image cannot be painted on.
    if (updatableCount < 1 || image.isNull()) return image;
    // The count in a badge over the lower right of the grid.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // 99 is still written out; 100 and above become "99+", which bounds the badge's width.
    const QString text = updatableCount > 99 ? QStringLiteral("99+") : QString::number(updatableCount);
    QFont font = QApplication::font();
    font.setBold(true);
    // Side 64 gives int(26.88) = 26 pixels; side 16 would give 6 and is raised to 7.
    font.setPixelSize(std::max(7, int(side * 0.42)));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    // At side 32 the badge is 17.28 high. Text 6 wide needs only 11.12, so the width is raised to
    // 17.28 and the badge is a circle; text 20 wide gives 25.12, a pill. It is anchored to the
    // right and bottom edges.
    const qreal height = side * 0.54;
    const qreal width = std::max(height, metrics.horizontalAdvance(text) + side * 0.16);
    const QRectF badge(side - width, side - height, width, height);
    QPainterPath path;
    path.addRoundedRect(badge, height / 2, height / 2);
    painter.fillPath(path, QColor(0xe0, 0x3a, 0x2f));
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
    return image;
}

void AppShell::updateTrayIcon() {
    // The count can change before start() or in a session without a tray.
    if (!tray_) return;
    const QColor colour = QApplication::palette().color(QPalette::Active, QPalette::WindowText);
    QIcon icon;
    // Each size is drawn on its own, so the badge text is laid out for that size instead of being
    // scaled.
    for (int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayImage(store_.updatableCount(), colour, side)));
    tray_->setIcon(icon);
    tray_->setToolTip(QStringLiteral("Orvane Tools"));
}

void AppShell::start() {
    if (options_.trayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setObjectName(QStringLiteral("tray"));
        tray_->setContextMenu(trayMenu_);
        updateTrayIcon();
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) togglePopover();
        });
        tray_->show();
        return;
    }
    // Without a tray the main window is the way in.
    showMainWindow();
    store_.showNotice(kNoTrayText);
    options_.reportLine(kNoTrayText);
}

void AppShell::watchShows(QWidget* window) {
    // Closing a window only hides it: the shell keeps it for the next show.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Installed when a window is made, before its first show, so that eventFilter() sees that show
    // as well.
    window->installEventFilter(this);
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && (watched == mainWindow_.data() || watched == popover_.data())) {
        wireHandlers();
    }
    if (event->type() == QEvent::Close && watched == mainWindow_.data() && !tray_ && !quitting_) sayStillRunning();
    return QObject::eventFilter(watched, event);
}

void AppShell::sayStillRunning() {
    if (saidStillRunning_) return;
    saidStillRunning_ = true;
    UpdateNotificationService* service = store_.notificationService();
    if (!service) {
        options_.reportLine(kStillRunningText);
        return;
    }
    service->postStillRunning(kStillRunningText, [guard = QPointer(this)](bool posted) {
        if (guard && !posted) guard->options_.reportLine(kStillRunningText);
    });
}

void AppShell::attachMenu(QWidget* window) {
    auto* main = qobject_cast<QMainWindow*>(window);
    if (!main) {
        // Shortcuts still reach the app when the view is not a QMainWindow.
        for (auto& [name, action] : actions_) window->addAction(action);
        return;
    }
    QMenuBar* bar = main->menuBar();
    const QList<QAction*> existing = bar->actions();
    // Goes in front of the view's own menus; a null position appends, which suits an empty bar.
    // The bar does not own the menu.
    bar->insertMenu(existing.isEmpty() ? nullptr : existing.front(), appMenu_);
}

QWidget* AppShell::mainWindow() {
    // The QPointer turns null if the window is destroyed elsewhere, and the next call then builds
    // a new one. The factory function must be set and must return a widget.
    if (!mainWindow_) {
        mainWindow_ = factory_.makeMainWindow(store_);
        if (mainWindow_->objectName().isEmpty()) mainWindow_->setObjectName(QStringLiteral("main"));
        attachMenu(mainWindow_);
        watchShows(mainWindow_);
    }
    return mainWindow_;
}

QWidget* AppShell::popover() {
    if (!popover_) {
        popover_ = factory_.makePopover(store_);
        // Set before the first show, because changing window flags hides a visible widget.
        popover_->setWindowFlag(Qt::Popup, true);
        for (auto& [name, action] : actions_) popover_->addAction(action);
        watchShows(popover_);
    }
    return popover_;
}

QWidget* AppShell::settingsWindow() {
    if (!settings_) {
        settings_ = factory_.makeSettingsWindow(store_);
        watchShows(settings_);
    }
    return settings_;
}

void AppShell::showMainWindow() {
    if (quitting_) return;
    QWidget* window = mainWindow();
    // show() alone would leave a minimized window minimized.
    if (window->isMinimized()) window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

void AppShell::togglePopover() {
    if (quitting_) return;
    QWidget* panel = popover();
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    QRect anchor = tray_ ? tray_->geometry() : QRect();
    // Some desktops do not report where the tray icon is; the popover then opens at the mouse
    // pointer.
    if (!anchor.isValid()) anchor = QRect(QCursor::pos(), QSize(1, 1));
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Centred under the icon with a gap of 4. For a 24 by 24 icon at (1880, 0) and a 380 wide
    // panel this gives x = 1891 - 190 = 1701, y = 27. On a 1920 wide screen the clamp below pulls
    // x back to 1919 - 380 = 1539.
    QPoint topLeft(anchor.center().x() - panel->width() / 2, anchor.bottom() + 4);
    // No room below, as with a taskbar at the bottom, so the panel goes above the icon.
    if (topLeft.y() + panel->height() > area.bottom()) topLeft.setY(anchor.top() - panel->height() - 4);
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. A panel larger than the screen area then lines up with its left or top edge.
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - panel->width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - panel->height())));
    panel->move(topLeft);
    panel->show();
    panel->raise();
    panel->activateWindow();
}

void AppShell::showSettings() {
    if (quitting_) return;
    QWidget* window = settingsWindow();
    window->show();
    window->raise();
    window->activateWindow();
}

void AppShell::wireHandlers() {
    // Installed first, so the store has its window opener before waiting links reach it below. The
    // QPointers turn both callbacks into no-ops once their target is gone, since store and
    // delegate may keep them longer.
    store_.setOpenMainWindowAction([guard = QPointer(this)] {
        if (guard) guard->showMainWindow();
    });
    delegate_.setOnOpenURLs([store = QPointer(&store_)](const QStringList& urls) {
        for (const QString& url : urls) {
            if (store) store->handleDeepLink(url);
        }
    });
}

void AppShell::handOver(const HandOver& message) {
    if (quitting_) return;
    // The later start's token lets the window manager raise our window for it.
    if (!message.activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", message.activationToken.toUtf8());
    // A message with links alone opens no window here. If no handler is wired yet, openURLs()
    // queues the links and urlsWaiting opens the main window.
    if (message.showMainWindow || message.urls.isEmpty()) showMainWindow();
    delegate_.openURLs(message.urls);
}

void AppShell::quit() {
    if (quitting_) return;
    quitting_ = true;
    emit quitting();
    // An open question would outlive its windows; its answer could start nothing now.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible()) dialog->reject();
    }
    if (mainWindow_) mainWindow_->hide();
    if (popover_) popover_->hide();
    if (settings_) settings_->hide();
    if (tray_) tray_->hide();
    connect(&store_, &ToolsHubStore::allActionsFinished, this, &AppShell::finishQuit);
    // Cancelled work normally returns at once; a replacement under way is let
    // finish its step, and anything else that cannot stop is left to the
    // install journal.
    QTimer::singleShot(kQuitGrace, this, [this] { finishQuitAfterCriticalSteps(std::chrono::milliseconds(0)); });
    store_.beginShutdown();
}

void AppShell::finishQuitAfterCriticalSteps(std::chrono::milliseconds waited) {
    static constexpr std::chrono::milliseconds kPoll{50};
    if (store_.inCriticalStep() && waited < kCriticalStepLimit) {
        QTimer::singleShot(kPoll, this, [this, waited] { finishQuitAfterCriticalSteps(waited + kPoll); });
        return;
    }
    finishQuit();
}

void AppShell::finishQuit() {
    if (quitFinished_) return;
    quitFinished_ = true;
    emit quitRequested();
}

}  // namespace orvane::app
