// The Linux monitor: launches and terminations from the process list, the
// active window through _NET_ACTIVE_WINDOW and _NET_WM_PID on a virtual X
// display, and an unknown frontmost app without a window manager's answer or
// without a display.

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstring>
#include <mutex>

#include "app/app/platform/linux_running_app_monitor.hpp"
#include "app/support/virtual_session.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace std::chrono_literals;

namespace {

// A process that stays alive with a fixed pid and bundle id. isTerminated() is constantly false,
// so a test ends an app by leaving it out of the next list given to ListedWorkspace::set().
class ListedApp final : public platform::RunningApplication {
public:
    ListedApp(std::int32_t pid, std::string bundleId) : pid_(pid), bundleId_(std::move(bundleId)) {}
    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleId_; }
    std::filesystem::path bundleURL() const override { return "/Applications/X.app"; }
    bool isTerminated() const override { return false; }
    bool terminate() override { return true; }
    bool forceTerminate() override { return true; }

private:
    std::int32_t pid_;
    std::string bundleId_;
};

// The process list under the test's control. set() replaces the whole list, and
// runningApplications() builds new ListedApp objects on each call, so the same pid comes back as a
// different pointer every time and only the pid links two readings.
class ListedWorkspace final : public platform::Workspace {
public:
    void set(std::vector<std::pair<std::int32_t, std::string>> apps) {
        std::lock_guard lock(mutex_);
        apps_ = std::move(apps);
    }
    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() const override {
        std::lock_guard lock(mutex_);
        std::vector<std::shared_ptr<platform::RunningApplication>> result;
        for (const auto& [pid, id] : apps_) result.push_back(std::make_shared<ListedApp>(pid, id));
        return result;
    }
    Expected<void, std::string> openApplication(const std::filesystem::path&, bool) const override { return {}; }
    Expected<void, std::string> revealItem(const std::filesystem::path&) const override { return {}; }

private:
    // Mutable because runningApplications() is const yet has to lock. It guards apps_, so a reader
    // on another thread gets the old list or the new one, never a mix.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::int32_t, std::string>> apps_;
};

// Plays the window manager: a window with a process id, named active on the root.
class FakeWindowManager {
public:
    FakeWindowManager() {
        // A null display name makes XCB take the display from DISPLAY, so this object has to be
        // built while that variable names a running server.
        connection_ = xcb_connect(nullptr, nullptr);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        active_ = atom("_NET_ACTIVE_WINDOW");
        pid_ = atom("_NET_WM_PID");
    }
    ~FakeWindowManager() { xcb_disconnect(connection_); }

    xcb_window_t windowOf(std::uint32_t pid) {
        // This only reserves an id on the client side; the window exists once the create request
        // below reaches the server. The property request must therefore come after it.
        const xcb_window_t window = xcb_generate_id(connection_);
        // The window is never mapped. Its id and its process id property are all these tests use,
        // so size and position do not matter.
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // Format 32 with one item matches the type of pid, a single 32-bit value, so its address
        // can be passed as the data.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Requests wait in this connection's buffer until flushed. Without this the window could
        // be missing on the server when another connection asks about it.
        xcb_flush(connection_);
        return window;
    }
    void activate(xcb_window_t window) {
        // Replace mode leaves exactly one window id on the root, so each activation overwrites the
        // one before.
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, root_, active_, XCB_ATOM_WINDOW, 32, 1, &window);
        xcb_flush(connection_);
    }

private:
    xcb_atom_t atom(const char* name) {
        // The 0 asks the server to create the atom if nobody has used the name yet. With 1, a
        // fresh display could answer with no atom at all.
        auto cookie = xcb_intern_atom(connection_, 0, std::uint16_t(std::strlen(name)), name);
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
        const xcb_atom_t result = reply->atom;
        // XCB replies are allocated with malloc and belong to the caller, so the atom is copied
        // out first and the reply is then freed.
        std::free(reply);
        return result;
    }
    xcb_connection_t* connection_;
    xcb_window_t root_;
    xcb_atom_t active_;
    xcb_atom_t pid_;
};

}  // namespace

class RunningAppMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void launchesAndTerminations();
    void activeWindow();
    void noDisplayMeansUnknown();
};

void RunningAppMonitorTest::launchesAndTerminations() {
    auto workspace = std::make_shared<ListedWorkspace>();
    // The capitals are deliberate input: the termination of pid 100 is expected below as
    // "com.example.a", so ids are signalled in lower case.
    workspace->set({{100, "Com.Example.A"}});
    LinuxRunningAppMonitor monitor(workspace, nullptr, 50ms);
    QSignalSpy launched(&monitor, &RunningAppMonitor::didLaunch);
    QSignalSpy terminated(&monitor, &RunningAppMonitor::didTerminate);
    monitor.start();
    // 150 ms is three times the 50 ms handed to the monitor, time enough for a wrong launch signal
    // to show up.
    QTest::qWait(150);
    QCOMPARE(launched.count(), 0);  // what ran at start is no launch
    // Pid 100 stays in the list, so only pid 200 is new and exactly one launch is expected.
    workspace->set({{100, "Com.Example.A"}, {200, "com.example.b"}});
    QTRY_COMPARE(launched.count(), 1);
    QCOMPARE(launched[0][0].toString(), QStringLiteral("com.example.b"));
    // Leaving out pid 100 is what ends it; pid 200 stays and must not be reported.
    workspace->set({{200, "com.example.b"}});
    QTRY_COMPARE(terminated.count(), 1);
    QCOMPARE(terminated[0][0].toString(), QStringLiteral("com.example.a"));
    monitor.stop();
}

void RunningAppMonitorTest::activeWindow() {
    auto workspace = std::make_shared<ListedWorkspace>();
    workspace->set({{4242, "com.example.board"}, {4343, "com.example.clip"}});
    LinuxRunningAppMonitor monitor(workspace, nullptr, 50ms);
    QSignalSpy activated(&monitor, &RunningAppMonitor::didActivate);
    QSignalSpy deactivated(&monitor, &RunningAppMonitor::didDeactivate);
    monitor.start();
    QTest::qWait(200);
    QVERIFY(!monitor.frontmostKnown());  // no window manager has said anything yet
    FakeWindowManager manager;
    const auto board = manager.windowOf(4242);
    const auto clip = manager.windowOf(4343);
    // Pid 9999 is not in the workspace's list, so this window has a process id that leads to no
    // bundle id.
    const auto stranger = manager.windowOf(9999);
    manager.activate(board);
    QTRY_COMPARE(activated.count(), 1);
    QVERIFY(monitor.frontmostKnown());
    QCOMPARE(monitor.frontmostBundleId(), std::optional<std::string>("com.example.board"));
    manager.activate(clip);
    QTRY_COMPARE(activated.count(), 2);
    // Going from board to clip gives one activation and one deactivation. The total of 1 also
    // shows that the first activation, with nothing frontmost before it, deactivated nothing.
    QCOMPARE(deactivated.count(), 1);
    QCOMPARE(deactivated[0][0].toString(), QStringLiteral("com.example.board"));
    // A window of a process that is no app: known, but nothing is frontmost.
    manager.activate(stranger);
    // Clip losing its place is the signal to wait for here, as no listed app takes over from it.
    QTRY_COMPARE(deactivated.count(), 2);
    QVERIFY(monitor.frontmostKnown());
    QCOMPARE(monitor.frontmostBundleId(), std::nullopt);
    monitor.stop();
}

void RunningAppMonitorTest::noDisplayMeansUnknown() {
    // The environment belongs to the whole process, so the value is kept and put back at the end
    // for whatever runs later.
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    auto workspace = std::make_shared<ListedWorkspace>();
    LinuxRunningAppMonitor monitor(workspace, nullptr, 50ms);
    monitor.start();
    QTest::qWait(100);
    QVERIFY(!monitor.frontmostKnown());
    // An empty id alone is ambiguous: for the stranger's window it came with frontmostKnown()
    // true, here it comes with false. Callers need both answers to tell "no app" from "cannot
    // tell".
    QCOMPARE(monitor.frontmostBundleId(), std::nullopt);
    monitor.stop();
    qputenv("DISPLAY", display);
}

int main(int argc, char** argv) {
    // Declared before the application so that it is destroyed after it, and started first so the
    // tests find the display in place. If it cannot start, the program ends with 1 and no test
    // runs.
    orvane::testing::VirtualSession session;
    if (!session.start(true, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    RunningAppMonitorTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "running_app_monitor_test.moc"
