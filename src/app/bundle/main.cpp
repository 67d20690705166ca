// OrvaneTools: one instance per user holding the one store; a later start
// hands its links to the running one and ends.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QImageReader>
#include <QMainWindow>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app/app_delegate.hpp"
#include "app/app/app_shell.hpp"
#include "app/app/hub_engine.hpp"
#include "app/app/platform/dbus_notification_center.hpp"
#include "app/app/platform/linux_running_app_monitor.hpp"
#include "app/app/platform/qt_panel_service.hpp"
#include "app/app/qt_main_queue.hpp"
#include "app/app/scheduler.hpp"
#include "app/app/single_instance.hpp"
#include "app/app/symbol_icons.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/app/update_notification_service.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/popover/menu_bar_popover_view.hpp"
#include "app/settings/settings_view.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/http/curl_http_client.hpp"

using namespace orvane;
using namespace orvane::app;

namespace {

// Uses plain stdio, so it also works before the QApplication exists, as in the display check.
void errorLine(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// SIGTERM and SIGINT (a session ending, Ctrl-C) quit as the menu does, so
// running builds are ended too; the handler only writes a byte for the loop.
int signalPipe[2] = {-1, -1};

// A signal handler gets no context, hence the file-scope pipe. write() may be called from a
// handler, whereas Qt functions may not.
void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// QApplication would abort the process itself if it found no display, so this is asked first to
// give a readable message and exit code 1. A platform set by hand counts too, so
// QT_QPA_PLATFORM=offscreen passes without a display.
bool hasDisplay() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// The windows of the view layers.
ViewFactory viewFactory(std::shared_ptr<PanelService> panels) {
    ViewFactory factory;
    // MainWindow gets only a raw pointer; the captured shared pointer keeps the panel service
    // alive as long as this function exists.
    factory.makeMainWindow = [panels](ToolsHubStore& store) -> QWidget* { return new MainWindow(store, panels.get()); };
    factory.makePopover = [](ToolsHubStore& store) -> QWidget* { return new MenuBarPopoverView(store); };
    factory.makeSettingsWindow = [](ToolsHubStore& store) -> QWidget* { return new SettingsView(store); };
    return factory;
}

}  // namespace

int main(int argc, char** argv) {
    if (!hasDisplay()) {
        errorLine(QStringLiteral("未检测到图形显示（DISPLAY 未设置），无法启动 Orvane Tools"));
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvane Tools"));
    QApplication::setDesktopFileName(QStringLiteral("com.orvane.tools"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Icons from app bundles are untrusted images.
    QImageReader::setAllocationLimit(64);

    const QStringList arguments = QApplication::arguments();
    QStringList dropped;
    const HandOver message = SingleInstance::messageFor(
        arguments.mid(1), qEnvironmentVariable("XDG_ACTIVATION_TOKEN", qEnvironmentVariable("DESKTOP_STARTUP_ID")),
        &dropped);
    if (!dropped.isEmpty()) {
        errorLine(QStringLiteral("已忽略 %1 个过长或过多的链接（每个链接最多 %2 个字符，最多 %3 个）")
                      .arg(dropped.size())
                      .arg(SingleInstance::kMaxUrlLength)
                      .arg(SingleInstance::kMaxUrls));
    }
    const QStringList urls = message.urls;

    SingleInstance instance;
    switch (instance.start(message)) {
        case SingleInstance::Role::handedOver:
            return 0;
        case SingleInstance::Role::failed:
            errorLine(QStringLiteral("无法启动 Orvane Tools：") + instance.errorText());
            return 1;
        case SingleInstance::Role::primary:
            break;
    }

    auto fileStore = AtomicFileStore::makeDefault();
    if (!fileStore) {
        errorLine(QStringLiteral("无法启动 Orvane Tools：") + QString::fromStdString(fileStore.error()));
        return 1;
    }
    ToolsEnginePlatform platform;
    platform.mainQueue = std::make_shared<QtMainQueue>(&application);
    ToolsEngine engine(std::move(*fileStore), CatalogLoader(platform::sharedHttpClient()), AppScanner(), std::nullopt,
                       LocalWorkspaceEngine(), platform);

    SymbolIcons::installPropertyWatcher(&application);
    QPointer<QWidget> dialogParent;
    HubStoreServices services;
    services.engine = std::make_shared<ToolsHubEngine>(std::move(engine));
    services.scheduler = std::make_shared<QtScheduler>();
    services.notificationCenter = new DBusNotificationCenter(QDBusConnection::sessionBus());
    services.runsFromAppBundle = UpdateNotificationService::isInAppBundle(QCoreApplication::applicationFilePath());
    services.monitor = new LinuxRunningAppMonitor();
    auto panels = std::make_shared<QtPanelService>([&dialogParent] { return dialogParent.data(); });
    services.panels = panels;
    ToolsHubStore store(std::move(services));

    AppDelegate delegate;
    AppShell shell(store, delegate, viewFactory(panels));
    dialogParent = shell.mainWindow();
    QObject::connect(&shell, &AppShell::quitRequested, &application, &QApplication::quit);
    // A later start during the quit waits for this process to go, then becomes the first.
    QObject::connect(&shell, &AppShell::quitting, &instance, &SingleInstance::stopAccepting);
    QObject::connect(&instance, &SingleInstance::received, &shell, &AppShell::handOver);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
        QObject::connect(notifier, &QSocketNotifier::activated, &shell, [&shell] {
            char byte = 0;
            [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
            shell.quit();
        });
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    shell.start();
    // This start waited for a quitting instance: it stands for the hand-over
    // that instance refused, which would have brought a window forward.
    if (instance.tookOver() && urls.isEmpty()) shell.showMainWindow();
    // "--popover": the popover as a plain window (tests, screenshots, no tray).
    if (arguments.contains(QStringLiteral("--popover"))) {
        QWidget* panel = shell.popover();
        panel->setWindowFlags(Qt::Window);
        panel->show();
    }
    delegate.openURLs(urls);
    const int status = application.exec();
    if (store.hasPoolWork()) {
        // An action still inside a step that could not stop, or a refresh
        // waiting on a slow source: the store's pool would wait for it. What
        // an action leaves half-done, the install journal completes or undoes
        // at the next start; a refresh changes nothing.
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
