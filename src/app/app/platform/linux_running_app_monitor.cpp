/*
 * Joins two sources into app events: process readings taken on a pool worker, and the pid of the
 * active window watched on an X11 thread. Both background threads only gather data and queue it to
 * the application object, so previous_, activePid_ and frontmost_ change on its thread and need no
 * lock. applyReading() turns the difference between two readings into launches and terminations,
 * then runs applyActiveProcess() again, because the active pid can only be named through the
 * latest reading. stopping_ is atomic because the X11 loop reads it from its own thread.
 */
#include "app/app/platform/linux_running_app_monitor.hpp"

#include <poll.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QPointer>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/platform/process/linux_workspace.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::app {

namespace {

// xcb hands out replies as malloc'ed memory, so they must go back through free() and not delete.
struct Freer {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, Freer>;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet, so the result can be
    // compared with later events even when no window manager has run.
    auto cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window the root's _NET_ACTIVE_WINDOW names; none when the property is
// missing (no window manager that publishes it).
std::optional<xcb_window_t> activeWindow(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t property,
                                         bool& published) {
    // The length is counted in 32-bit units, so 1 asks for 4 bytes, a single window id.
    auto cookie = xcb_get_property(connection, 0, root, property, XCB_ATOM_WINDOW, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    // Set apart from the result so that callers can tell "no window is active" (published, no
    // window) from "nobody reports the active window" (not published).
    published = reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32;
    if (!published || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_WINDOW_NONE) return std::nullopt;
    return window;
}

std::optional<std::int32_t> windowProcess(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pidAtom) {
    auto cookie = xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    // A window without a usable pid property gives none, which later counts as no known app being
    // active.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    return std::int32_t(*static_cast<std::uint32_t*>(xcb_get_property_value(reply.get())));
}

}  // namespace

LinuxRunningAppMonitor::LinuxRunningAppMonitor(std::shared_ptr<const platform::Workspace> workspace, QObject* parent,
                                               std::chrono::milliseconds pollInterval)
    : RunningAppMonitor(parent),
      workspace_(workspace ? std::move(workspace) : std::make_shared<platform::LinuxWorkspace>()) {
    pool_.setMaxThreadCount(1);
    timer_.setInterval(pollInterval);
    connect(&timer_, &QTimer::timeout, this, &LinuxRunningAppMonitor::poll);
}

// The X11 thread reads stopping_ through this object, so it must be joined before the members go.
// Results still queued after that find their guard null and are dropped.
LinuxRunningAppMonitor::~LinuxRunningAppMonitor() {
    stop();
    pool_.waitForDone();
}

std::optional<std::string> LinuxRunningAppMonitor::frontmostBundleId() const {
    return frontmostKnown_ ? frontmost_ : std::nullopt;
}

void LinuxRunningAppMonitor::start() {
    if (timer_.isActive()) return;
    // Must be cleared before the thread starts, or its loop would end at once after a restart.
    stopping_ = false;
    // Reads right away, so the baseline does not wait for the first timer interval.
    poll();
    timer_.start();
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !x11Thread_.joinable()) {
        x11Thread_ = std::thread([this] { watchActiveWindow(); });
    }
}

void LinuxRunningAppMonitor::stop() {
    timer_.stop();
    stopping_ = true;
    // The X11 loop looks at stopping_ at least after each 200 ms wait, so this join blocks the
    // caller for a short while.
    if (x11Thread_.joinable()) x11Thread_.join();
}

void LinuxRunningAppMonitor::poll() {
    if (polling_) return;  // the last reading is still being taken
    polling_ = true;
    QPointer<LinuxRunningAppMonitor> guard(this);
    // The worker gets its own share of the workspace and never touches the monitor, which lives on
    // another thread.
    pool_.start([guard, workspace = workspace_] {
        Reading reading;
        for (const auto& app : workspace->runningApplications()) {
            if (app->isTerminated()) continue;
            // Apps without an identifier are left out of the reading, so they cause no launch or
            // termination and cannot be matched as the active app.
            if (auto id = app->bundleIdentifier(); id && !id->empty())
                reading.emplace(app->processIdentifier(), text::lowercased(*id));
        }
        // Queued to the application object and not to the monitor, which may be gone by then; the
        // guard is tested only on the receiving side.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, reading = std::move(reading)]() mutable {
                if (!guard) return;
                guard->polling_ = false;
                guard->applyReading(std::move(reading));
            },
            Qt::QueuedConnection);
    });
}

void LinuxRunningAppMonitor::applyReading(Reading reading) {
    // Compared by id and not by pid, so an app with several processes counts once. Going from {10:
    // a, 11: a} to {11: a} emits nothing; going on to {} emits one didTerminate(a).
    std::set<std::string> before, after;
    for (const auto& [pid, id] : previous_) before.insert(id);
    for (const auto& [pid, id] : reading) after.insert(id);
    const bool first = !havePrevious_;
    // Replaced before any signal goes out, since applyActiveProcess() below looks the pid up in
    // the new reading.
    previous_ = std::move(reading);
    havePrevious_ = true;
    if (first) {
        // The first reading is the baseline: what already ran is no launch.
        applyActiveProcess(activePid_, frontmostKnown_);
        return;
    }
    for (const std::string& id : after) {
        if (!before.count(id)) emit didLaunch(QString::fromStdString(id));
    }
    // If the frontmost app is the one that ended, its didTerminate comes first and didDeactivate
    // follows from the call below.
    for (const std::string& id : before) {
        if (!after.count(id)) emit didTerminate(QString::fromStdString(id));
    }
    // A window that became active before its process was read is matched now.
    applyActiveProcess(activePid_, frontmostKnown_);
}

// Stores the latest pid even when no reading knows it yet. The app then counts as none, and the
// next reading that contains the pid brings its didActivate.
void LinuxRunningAppMonitor::applyActiveProcess(std::optional<std::int32_t> pid, bool known) {
    activePid_ = pid;
    frontmostKnown_ = known;
    std::optional<std::string> bundle;
    if (known && pid) {
        auto found = previous_.find(*pid);
        if (found != previous_.end()) bundle = found->second;
    }
    // Moving between windows or processes of the same app changes nothing and emits nothing.
    if (bundle == frontmost_) return;
    // Updated before the signals, so a slot that asks for the frontmost app already gets the new
    // one.
    const std::optional<std::string> previous = std::exchange(frontmost_, bundle);
    if (previous) emit didDeactivate(QString::fromStdString(*previous));
    if (bundle) emit didActivate(QString::fromStdString(*bundle));
}

void LinuxRunningAppMonitor::watchActiveWindow() {
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be queried, and the
    // failed connection still has to be released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return;
    }
    const xcb_setup_t* setup = xcb_get_setup(connection);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
    // Steps to the screen that the display name selected; its root window carries the property.
    for (int i = 0; i < screenNumber && screens.rem; ++i) xcb_screen_next(&screens);
    const xcb_window_t root = screens.data->root;
    const xcb_atom_t activeAtom = internAtom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_atom_t pidAtom = internAtom(connection, "_NET_WM_PID");
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Events are selected before the first report, so a change that falls between the two is not
    // missed.
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);

    QPointer<LinuxRunningAppMonitor> guard(this);
    auto report = [&] {
        bool published = false;
        const auto window = activeWindow(connection, root, activeAtom, published);
        std::optional<std::int32_t> pid;
        if (window) pid = windowProcess(connection, *window, pidAtom);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, pid, published] {
                if (guard) guard->applyActiveProcess(pid, published);
            },
            Qt::QueuedConnection);
    };
    // Events tell only of changes, so the window that is already active must be read once here.
    report();
    const int fd = xcb_get_file_descriptor(connection);
    while (!stopping_ && !xcb_connection_has_error(connection)) {
        // The result is ignored on purpose: waiting for a reply in report() can move events into
        // xcb's own queue, where the descriptor no longer signals them. The timeout makes sure
        // that queue is still looked at, as well as stopping_.
        pollfd waiting{fd, POLLIN, 0};
        ::poll(&waiting, 1, 200);
        bool changed = false;
        // Drains the queue before reporting, so a burst of focus changes costs one read of the
        // final state.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The high bit marks events sent by another client; it is masked off to compare the
            // type alone.
            if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY) {
                auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notify->atom == activeAtom) changed = true;
            }
            std::free(event);
        }
        if (changed) report();
    }
    xcb_disconnect(connection);
}

}  // namespace orvane::app
