// Opening apps and showing items: LinuxWorkspace's openApplication and revealItem.

#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "core/platform/file_reading.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "support/stub_tool.hpp"
#include "support/temp_dir.hpp"

// Checks LinuxWorkspace against real processes, a private X server and a private session bus, and
// reads the outcome from outside: from /proc, X client messages, recorded D-Bus calls and the log
// of a stub xdg-open. The opening tests build small .app bundles in a temporary folder and look
// for running copies by bundle path. Much of the effect happens in other processes, so the tests
// poll for it instead of looking once. The helper classes tie servers and started apps to a scope,
// which makes declaration order matter: what is declared last is torn down first. The fake file
// manager answers on its own thread and shares its state with the test under a mutex.
extern char** environ;

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

// For effects of processes this test does not own (a detached app starting,
// a stub tool writing its log): polls, and gives up after a generous while.
bool eventually(const std::function<bool()>& condition) {
    // A steady clock keeps the limit at 20 seconds even if the system time is changed meanwhile.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, so a condition that came true during the final sleep still counts.
    return condition();
}

// The executable entry goes into the plist as raw XML, so a test can leave the key out or give it
// a bad value. The copied program is named after the bundle whatever that entry says. Copying
// fails if the file is already there, so a bundle of the same name has to be removed before it is
// built again.
fs::path makeBundle(const fs::path& folder, const std::string& name, const std::string& executableEntry) {
    fs::path bundle = folder / (name + ".app");
    fs::create_directories(bundle / "Contents" / "MacOS");
    fs::copy_file(ORVANE_FIXTURE_APP, bundle / "Contents" / "MacOS" / name);
    testing::writeFile(bundle / "Contents" / "Info.plist",
                       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                       "<key>CFBundleIdentifier</key><string>com.example." + name + "</string>\n" +
                           executableEntry + "</dict>\n</plist>\n");
    // copiesOf compares paths exactly, so links in the temporary folder's path are resolved here.
    return fs::canonical(bundle);
}

std::string executableKey(const std::string& name) {
    return "<key>CFBundleExecutable</key><string>" + name + "</string>\n";
}

// Asks a new LinuxWorkspace each time, so the answer does not rest on anything the instance under
// test may remember.
std::vector<std::shared_ptr<RunningApplication>> copiesOf(const fs::path& bundle) {
    std::vector<std::shared_ptr<RunningApplication>> copies;
    for (auto& app : LinuxWorkspace().runningApplications()) {
        if (app->bundleURL() == bundle) copies.push_back(app);
    }
    return copies;
}

// Whatever a test started from the bundle is killed when it ends.
class KillCopiesAtEnd {
public:
    explicit KillCopiesAtEnd(fs::path bundle) : bundle_(std::move(bundle)) {}
    ~KillCopiesAtEnd() {
        for (auto& app : copiesOf(bundle_)) app->forceTerminate();
        // Waits for the processes to go, because the TempDir holding the bundle is declared
        // earlier and is destroyed right after this.
        eventually([&] { return copiesOf(bundle_).empty(); });
    }
    KillCopiesAtEnd(const KillCopiesAtEnd&) = delete;
    KillCopiesAtEnd& operator=(const KillCopiesAtEnd&) = delete;

private:
    fs::path bundle_;
};

// Fields of /proc/<pid>/stat after the command name: 0 is the state.
std::vector<std::string> statFields(pid_t pid) {
    auto text = readRegularFile("/proc/" + std::to_string(pid) + "/stat", 64 * 1024);
    std::vector<std::string> fields;
    // An unreadable file, such as that of a process that has ended, gives an empty list; callers
    // check the size before indexing.
    if (!text) return fields;
    // The command name may itself hold spaces and brackets, so the split starts after the last ')'
    // and the space behind it. "12 (a b) S 1 12 12" gives S, 1, 12, 12: state, parent, process
    // group, session.
    std::string rest = text->substr(text->rfind(')') + 2);
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find(' ', at);
        if (end == std::string::npos) end = rest.size();
        fields.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

TEST(WorkspaceOpenApplication, StartsTheAppDetachedInItsOwnSessionAndNeverTwice) {
    TempDir dir;
    // Without a display no window can be activated, yet the later call that asks for activation
    // must still succeed.
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    fs::path bundle = makeBundle(dir.path(), "Opened", executableKey("Opened"));
    KillCopiesAtEnd cleanup(bundle);
    LinuxWorkspace workspace;

    auto opened = workspace.openApplication(bundle, false);
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_TRUE(eventually([&] { return copiesOf(bundle).size() == 1; }));
    const pid_t pid = copiesOf(bundle).front()->processIdentifier();

    auto fields = statFields(pid);
    ASSERT_GE(fields.size(), 4u);
    // Field 1 is the parent. A different parent means the test process is not the one that has to
    // reap the app.
    EXPECT_NE(std::stoi(fields[1]), ::getpid()) << "not handed away from us";
    // A session leader's session id equals its own process id.
    EXPECT_EQ(std::stoi(fields[3]), pid) << "a session of its own";
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)), "/dev/null") << fd;
    }
    // Descriptor 3 would be the first one inherited beyond the standard three.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid) + "/fd/3"));
    // With the root as working directory, the app does not keep the folder it was opened from in
    // use.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), "/");

    // Opened again, with and without activation, through a path with a link in it.
    fs::create_directory_symlink(dir.path(), dir / "alias");
    // The alias spells the same bundle differently, so the running copy is found only if the path
    // is resolved before comparing.
    EXPECT_TRUE(workspace.openApplication(dir / "alias" / "Opened.app", true));
    EXPECT_TRUE(workspace.openApplication(bundle, false));
    auto copies = copiesOf(bundle);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies.front()->processIdentifier(), pid);
}

TEST(WorkspaceOpenApplication, RefusesBundlesWithoutAUsableExecutable) {
    TempDir dir;
    fs::create_directories(dir / "bin");
    // A real program, so the escaping case cannot be refused merely because its target is missing.
    // From Broken.app/Contents/MacOS, three steps up lead to the temporary folder, and bin/escape
    // exists there.
    fs::copy_file(ORVANE_FIXTURE_APP, dir / "bin" / "escape");
    struct Case {
        std::string label;
        std::string executableEntry;
    };
    const std::vector<Case> cases = {
        {"no executable named", ""},
        {"an empty name", executableKey("")},
        {"a path out of the bundle", executableKey("../../../bin/escape")},
        {"a missing file", executableKey("Missing")},
        {"a file that is not executable", executableKey("Readme")},
    };
    LinuxWorkspace workspace;
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        // The bundle also holds a runnable MacOS/Broken that no case names, so falling back to the
        // bundle's own name would open it and fail the test.
        fs::path bundle = makeBundle(dir.path(), "Broken", item.executableEntry);
        testing::writeFile(bundle / "Contents" / "MacOS" / "Readme", "text");
        auto opened = workspace.openApplication(bundle, true);
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().find(dir.path().string()), std::string::npos) << opened.error();
        // The next round builds a bundle of the same name, and makeBundle cannot copy over an
        // existing program.
        fs::remove_all(bundle);
    }
    auto noPlist = workspace.openApplication(dir / "Nothing.app", false);
    ASSERT_FALSE(noPlist);
    EXPECT_NE(noPlist.error().find("Info.plist"), std::string::npos);
    // Nothing was started from anywhere in the folder.
    for (auto& app : LinuxWorkspace().runningApplications()) {
        // Searching backwards from position 0 tries only the start of the text, so a result of 0
        // means the path begins with the temporary folder.
        EXPECT_NE(app->bundleURL().string().rfind(dir.path().string(), 0), 0u) << app->bundleURL();
    }
}

// A private X server (Xvfb) on a display it picks itself.
class VirtualDisplay {
public:
    // The server gets the pipe's write end as descriptor 3 and reports its display number there.
    // On failure name_ stays empty, which the test takes as a reason to skip.
    VirtualDisplay() {
        if (!fs::exists("/usr/bin/Xvfb")) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> texts{"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                       "320x240x24"};
        // The pointers refer into the strings of texts, which must stay unchanged until the spawn
        // call has returned.
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        // Reads up to the newline, so "99\n" becomes ":99". The parent has closed its own write
        // end by now; otherwise a server that dies early would leave this read waiting for ever
        // instead of seeing end of file.
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~VirtualDisplay() {
        // Needed before the kill: a process id of -1 would send the signal to every process this
        // user may signal.
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Tries again when a signal interrupts the wait, so the server is reaped and does not stay
        // behind as a zombie.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The 0 passed for only-if-exists creates a missing atom, so it does not matter whether the test
// or the workspace names it first. The reply belongs to the caller and is freed here; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t result = reply != nullptr ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

TEST(WorkspaceOpenApplication, ActivationAsksTheWindowManagerForTheRunningCopysWindow) {
    VirtualDisplay display;
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not available (scripts/setup installs it)";
    TempDir dir;
    ScopedEnv useDisplay("DISPLAY", display.name());
    fs::path bundle = makeBundle(dir.path(), "Windowed", executableKey("Windowed"));
    KillCopiesAtEnd cleanup(bundle);
    LinuxWorkspace workspace;
    ASSERT_TRUE(workspace.openApplication(bundle, false));
    ASSERT_TRUE(eventually([&] { return copiesOf(bundle).size() == 1; }));
    const auto pid = static_cast<std::uint32_t>(copiesOf(bundle).front()->processIdentifier());

    // This test plays the window manager: it manages two windows, one of them
    // the app's, and receives the requests sent to the root window.
    xcb_connection_t* wm = xcb_connect(display.name().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(wm), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(wm)).data;
    const xcb_atom_t wmPid = atom(wm, "_NET_WM_PID");
    const xcb_atom_t clientList = atom(wm, "_NET_CLIENT_LIST");
    const xcb_atom_t activeWindow = atom(wm, "_NET_ACTIVE_WINDOW");
    xcb_window_t windows[2];
    // Only has to differ from the app's process id; no such process needs to exist.
    const std::uint32_t otherPid = pid + 1;
    for (int i = 0; i < 2; ++i) {
        windows[i] = xcb_generate_id(wm);
        xcb_create_window(wm, XCB_COPY_FROM_PARENT, windows[i], screen->root, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        // Window 0 gets the other process id and window 1 the app's, so simply taking the first
        // window in the list gives the wrong answer.
        xcb_change_property(wm, XCB_PROP_MODE_REPLACE, windows[i], wmPid, XCB_ATOM_CARDINAL, 32, 1,
                            i == 0 ? &otherPid : &pid);
    }
    xcb_change_property(wm, XCB_PROP_MODE_REPLACE, screen->root, clientList, XCB_ATOM_WINDOW, 32, 2, windows);
    // The X server grants this mask on the root window to one client at a time, which is how a
    // window manager claims its role. It also makes requests sent to the root window arrive on
    // this connection.
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // The check waits for the server, which handles one connection's requests in order. The
    // windows and properties set above are therefore in place before the workspace looks at them
    // over another connection.
    xcb_generic_error_t* refused = xcb_request_check(
        wm, xcb_change_window_attributes_checked(wm, screen->root, XCB_CW_EVENT_MASK, &redirect));
    ASSERT_EQ(refused, nullptr);

    auto opened = workspace.openApplication(bundle, true);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(copiesOf(bundle).size(), 1u);

    std::optional<xcb_client_message_event_t> request;
    eventually([&] {
        while (xcb_generic_event_t* event = xcb_poll_for_event(wm)) {
            // The top bit marks events sent by another client, as this request is, so it is masked
            // off before comparing.
            if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
                auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                // The message is copied because the event is freed just below.
                if (message->type == activeWindow) request = *message;
            }
            std::free(event);
        }
        return request.has_value();
    });
    xcb_disconnect(wm);
    ASSERT_TRUE(request) << "no _NET_ACTIVE_WINDOW request arrived";
    EXPECT_EQ(request->window, windows[1]);
    EXPECT_EQ(request->format, 32);
    // The first data word names the source of the request; 2 means direct user action, as from a
    // pager, rather than an ordinary application.
    EXPECT_EQ(request->data.data32[0], 2u);
}

// Owns org.freedesktop.FileManager1 on the test bus and records ShowItems calls.
class FakeFileManager {
public:
    // Returns only once run() has announced its result, so serving() already has its final answer.
    explicit FakeFileManager(const std::string& address) : thread_([this, address] { run(address); }) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_; });
    }
    ~FakeFileManager() {
        {
            std::lock_guard lock(mutex_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        thread_.join();
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;

    bool serving() const {
        std::lock_guard lock(mutex_);
        return serving_;
    }
    std::vector<std::vector<std::string>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* manager = static_cast<FakeFileManager*>(self);
        if (std::strcmp(method, "ShowItems") == 0) {
            GVariantIter* uris = nullptr;
            const gchar* startup = nullptr;
            // The iterator is owned here and must be freed, while "&s" only borrows text from the
            // parameters; the URIs are therefore copied into strings.
            g_variant_get(parameters, "(as&s)", &uris, &startup);
            std::vector<std::string> call;
            const gchar* uri = nullptr;
            while (g_variant_iter_next(uris, "&s", &uri)) call.emplace_back(uri);
            g_variant_iter_free(uris);
            std::lock_guard lock(manager->mutex_);
            manager->calls_.push_back(std::move(call));
        }
        // Replies after recording, so a caller that waited for the answer finds its call in
        // calls(). The null value is an empty reply, which suits a method without results.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void run(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // GDBus delivers calls in the context that is the thread's default when the object is
        // registered, so this must come before the registration.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
            "<arg type='as' name='URIs' direction='in'/><arg type='s' name='StartupId' direction='in'/>"
            "</method></interface></node>",
            nullptr);
        static const GDBusInterfaceVTable vtable = {&FakeFileManager::onCall, nullptr, nullptr, {}};
        bool serving = false;
        if (connection != nullptr && node != nullptr) {
            // The object is registered before the name is requested, so nobody can reach the name
            // while there is no object behind it.
            guint id = g_dbus_connection_register_object(connection, "/org/freedesktop/FileManager1",
                                                         node->interfaces[0], &vtable, this, nullptr, nullptr);
            // Flag 4 asks not to be queued behind another owner. A result of 1 means the name is
            // now ours; a registration id of 0 means the object was not registered.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply != nullptr) {
                guint32 result = 0;
                g_variant_get(reply, "(u)", &result);
                serving = id != 0 && result == 1;
                g_variant_unref(reply);
            }
        }
        {
            std::lock_guard lock(mutex_);
            loop_ = loop;
            serving_ = serving;
            started_ = true;
        }
        changed_.notify_all();
        // If setup failed, the loop is skipped and the thread goes straight to its cleanup.
        if (serving) g_main_loop_run(loop);
        {
            std::lock_guard lock(mutex_);
            // Cleared before the loop is released, so the destructor cannot quit a loop that is
            // already freed.
            loop_ = nullptr;
        }
        if (node != nullptr) g_dbus_node_info_unref(node);
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool serving_ = false;
    GMainLoop* loop_ = nullptr;
    std::vector<std::vector<std::string>> calls_;
    // Declared last, because members are initialised in this order and the thread uses the others
    // as soon as it starts.
    std::thread thread_;
};

// A private session bus for one test (GLib's test bus runs dbus-daemon).
class TestBus {
public:
    TestBus() {
        if (!fs::exists("/usr/bin/dbus-daemon")) return;
        bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus_);
        const gchar* address = g_test_dbus_get_bus_address(bus_);
        if (address != nullptr) address_ = address;
    }
    ~TestBus() {
        if (bus_ == nullptr) return;
        g_test_dbus_down(bus_);
        g_object_unref(bus_);
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    const std::string& address() const { return address_; }

private:
    GTestDBus* bus_ = nullptr;
    std::string address_;
};

TEST(WorkspaceRevealItem, AskTheFileManagerOverDBusAndFallBackToXdgOpenOnTheFolder) {
    TempDir dir;
    ScopedEnv keepAddress("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    // GLib also looks for a bus socket in the runtime folder, so this points away from the user's
    // real session bus.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    // A space and non-ASCII letters, so the path differs from its URI form.
    fs::path item = dir / "Applications" / "工具 Tool.app";
    fs::create_directories(item);
    testing::writeStubTool(dir / "xdg-open", dir / "log");
    LinuxWorkspace workspace(dir / "xdg-open");

    {
        // Leaving this block disconnects the file manager first and then stops the bus, so the
        // rest of the test runs without either.
        TestBus bus;
        if (bus.address().empty()) GTEST_SKIP() << "dbus-daemon is not available";
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address());

        // A bus, but no file manager on it: the folder opens instead.
        ASSERT_TRUE(workspace.revealItem(item));
        ASSERT_TRUE(eventually([&] { return testing::stubToolCalls(dir / "log").size() == 1; }));

        FakeFileManager manager(bus.address());
        ASSERT_TRUE(manager.serving());
        auto shown = workspace.revealItem(item);
        ASSERT_TRUE(shown) << shown.error();
        gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
        // One call carrying one URI: the outer list holds calls, the inner one the URIs of a call.
        EXPECT_EQ(manager.calls(), (std::vector<std::vector<std::string>>{{uri}}));
        EXPECT_NE(std::string(uri).find("%20"), std::string::npos);
        g_free(uri);
    }

    // No bus at all.
    ASSERT_TRUE(workspace.revealItem(dir / "Applications" / "Other.app" / ""));
    // Two entries, not three: the item shown by the file manager must not have opened the folder
    // as well.
    ASSERT_TRUE(eventually([&] { return testing::stubToolCalls(dir / "log").size() == 2; }));
    // The second item ends in a slash, so its plain parent path would be Other.app itself; the
    // folder expected is still Applications.
    EXPECT_EQ(testing::stubToolCalls(dir / "log"),
              (std::vector<std::vector<std::string>>{{(dir / "Applications").string()},
                                                     {(dir / "Applications").string()}}));

    // With neither a bus nor a tool to start, the call must fail and name the item.
    auto nothing = LinuxWorkspace(dir / "no-such-tool").revealItem(item);
    ASSERT_FALSE(nothing);
    EXPECT_NE(nothing.error().find(item.string()), std::string::npos) << nothing.error();
}

}  // namespace
}  // namespace orvane::platform
