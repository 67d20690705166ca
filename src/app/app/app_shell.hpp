#pragma once
// The app around the store: its windows (made by the view layer through a
// ViewFactory), the "Orvane Tools" menu with its shortcuts, the tray icon and
// its menu, the wiring of window-opening and URL handling, and quitting.
//
// Where no tray host exists the main window opens at start and the banner and
// standard error say so; closing a window only hides it, a later start or a
// deep link brings it back. The app then keeps running unseen (update checks,
// idle quitting), so the first close of a run says so in a notification, or
// on standard error where none can be posted.
//
// Quitting hides everything at once, refuses further hand-overs, cancels the
// running actions and closes open dialogs; quitRequested() follows when the
// actions have returned, and at the latest kQuitGrace after the quit, unless
// an installer is inside its replacement then: that one step is waited for
// (up to kCriticalStepLimit).
// GUI thread only.

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "app/app/app_delegate.hpp"
#include "app/app/single_instance.hpp"
#include "app/app/tools_hub_store.hpp"

class QMainWindow;

namespace orvane::app {

// How the view layer makes its three windows over the store. The main window
// must carry the objectName "main"; the shell adds its menu to a QMainWindow's
// menu bar. The popover is shown as a frameless popup under the tray icon.
struct ViewFactory {
    std::function<QWidget*(ToolsHubStore&)> makeMainWindow;
    std::function<QWidget*(ToolsHubStore&)> makePopover;
    std::function<QWidget*(ToolsHubStore&)> makeSettingsWindow;
};

// Plain stand-ins until the view layer plugs in its own.
ViewFactory plainViewFactory();

class AppShell : public QObject {
    Q_OBJECT
public:
    inline static const QString kNoTrayText = QStringLiteral("未检测到系统托盘，已改用主窗口");
    inline static const QString kStillRunningText =
        QStringLiteral("Orvane Tools 仍在后台运行：再次打开即可显示主窗口，在菜单中选择“退出”可结束");
    static constexpr std::chrono::milliseconds kQuitGrace{1500};
    static constexpr std::chrono::milliseconds kCriticalStepLimit{15000};

    struct Options {
        // Whether a tray host is there; default QSystemTrayIcon::isSystemTrayAvailable().
        std::function<bool()> trayAvailable;
        // Where the no-tray line (and the still-running line without a
        // notification server) goes; default standard error.
        std::function<void(const QString&)> reportLine;
    };

    AppShell(ToolsHubStore& store, AppDelegate& delegate, ViewFactory factory, Options options);
    AppShell(ToolsHubStore& store, AppDelegate& delegate, ViewFactory factory);
    ~AppShell() override;

    // Makes the menus and the tray (or opens the main window without a tray).
    void start();
    bool hasTray() const { return tray_ != nullptr; }

    QWidget* mainWindow();  // made on first use
    QWidget* popover();
    QWidget* settingsWindow();
    void showMainWindow();
    void togglePopover();
    void showSettings();
    // Installs the store's window opener and the URL handler (every show of
    // the main window or the popover does this).
    void wireHandlers();
    // A later start's message: its links, or the main window.
    void handOver(const HandOver& message);
    // Windows and tray go at once; the process ends when running actions
    // return, or after kQuitGrace once no replacement is under way.
    void quit();
    bool isQuitting() const { return quitting_; }

    // By objectName: "checkForUpdates", "openCommandPalette", "updateAll",
    // "toggleDeveloperMode", "openSettings", "quit".
    QAction* action(const QString& name) const;
    QMenu* appMenu() const { return appMenu_; }
    QMenu* trayMenu() const { return trayMenu_; }
    QSystemTrayIcon* tray() const { return tray_; }

    // The tray picture: the grid symbol, filled with the count painted on it
    // while updates wait.
    static QImage trayImage(int updatableCount, const QColor& colour, int side, qreal devicePixelRatio = 1.0);

signals:
    // At the start of a quit, before anything is waited for.
    void quitting();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeActions();
    void updateActionStates();
    void updateTrayIcon();
    void watchShows(QWidget* window);
    void attachMenu(QWidget* window);
    void sayStillRunning();
    void finishQuit();
    void finishQuitAfterCriticalSteps(std::chrono::milliseconds waited);

    ToolsHubStore& store_;
    AppDelegate& delegate_;
    ViewFactory factory_;
    Options options_;
    QPointer<QWidget> mainWindow_;
    QPointer<QWidget> popover_;
    QPointer<QWidget> settings_;
    std::map<QString, QAction*> actions_;
    QMenu* appMenu_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    bool quitting_ = false;
    bool quitFinished_ = false;
    bool saidStillRunning_ = false;
};

}  // namespace orvane::app
