#pragma once
// Running apps on Linux: the workspace's process list, read once a second on a
// worker thread and compared with the previous reading (launch, terminate);
// the active window through X11: PropertyNotify of the root window's
// _NET_ACTIVE_WINDOW, then that window's _NET_WM_PID, then the app that
// process belongs to (activate, deactivate).
//
// The frontmost app is known only while an X11 display is reachable and its
// window manager publishes _NET_ACTIVE_WINDOW; otherwise frontmostKnown() is
// false (and idle auto-quit quits nothing).

#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/app/running_app_monitor.hpp"
#include "core/platform/process/workspace.hpp"

namespace orvane::app {

class LinuxRunningAppMonitor final : public RunningAppMonitor {
    Q_OBJECT
public:
    explicit LinuxRunningAppMonitor(std::shared_ptr<const platform::Workspace> workspace = nullptr,
                                    QObject* parent = nullptr,
                                    std::chrono::milliseconds pollInterval = std::chrono::seconds(1));
    ~LinuxRunningAppMonitor() override;

    void start() override;
    void stop() override;
    bool frontmostKnown() const override { return frontmostKnown_; }
    std::optional<std::string> frontmostBundleId() const override;

    // Lower-cased bundle id by process id, as of the last reading.
    using Reading = std::map<std::int32_t, std::string>;

private:
    void poll();
    void applyReading(Reading reading);
    void applyActiveProcess(std::optional<std::int32_t> pid, bool known);
    void watchActiveWindow();

    std::shared_ptr<const platform::Workspace> workspace_;
    QTimer timer_;
    QThreadPool pool_;
    bool polling_ = false;
    bool havePrevious_ = false;
    Reading previous_;
    std::optional<std::int32_t> activePid_;
    std::optional<std::string> frontmost_;
    bool frontmostKnown_ = false;
    std::atomic<bool> stopping_{false};
    std::thread x11Thread_;
};

}  // namespace orvane::app
