/*
 * Asks the X11 window manager to bring forward a window belonging to one of the given processes.
 * Control runs in one line: connect, find the root of the default screen, read the managed windows
 * from it, match their process ids, then send one client message to that root. Each step that
 * finds nothing ends the call with false before a message is sent. Connection and replies are held
 * by owning pointers, so the early returns release them too.
 */
#include "core/platform/process/x11_window_activation.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace orvane::platform {

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb hands out replies allocated with malloc, so they are released with free. A null reply,
// meaning the request failed, is kept as null and callers must test for it.
template <class Reply>
ReplyPtr<Reply> owned(Reply* reply) {
    return ReplyPtr<Reply>(reply, &std::free);
}

// With `onlyIfExists` the server does not create a missing name but answers XCB_ATOM_NONE, the
// same value returned here when the request fails.
xcb_atom_t atomNamed(xcb_connection_t* connection, std::string_view name, bool onlyIfExists) {
    auto cookie = xcb_intern_atom(connection, onlyIfExists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data());
    auto reply = owned(xcb_intern_atom_reply(connection, cookie, nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_window_t> managedWindows(xcb_connection_t* connection, xcb_window_t root) {
    std::vector<xcb_window_t> windows;
    xcb_atom_t clientList = atomNamed(connection, "_NET_CLIENT_LIST", true);
    if (clientList == XCB_ATOM_NONE) return windows;
    // Far more than any desktop holds; the reply is bounded by it.
    constexpr std::uint32_t kMaxWindows = 65536;
    auto cookie = xcb_get_property(connection, 0, root, clientList, XCB_ATOM_WINDOW, 0, kMaxWindows);
    auto reply = owned(xcb_get_property_reply(connection, cookie, nullptr));
    // An absent property comes back with format 0 and type none, so it ends here as an empty list.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) return windows;
    // The length is in bytes and a window id takes four: 12 bytes give 3 windows.
    int count = xcb_get_property_value_length(reply.get()) / 4;
    auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    windows.assign(values, values + std::max(count, 0));
    return windows;
}

}  // namespace

bool activateWindowOfProcesses(const std::vector<std::int32_t>& processIds) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || processIds.empty()) return false;
    int screenNumber = 0;
    Connection connection(xcb_connect(nullptr, &screenNumber));
    // xcb_connect reports failure through the connection's error state, and even a failed
    // connection has to be disconnected, which the owner does.
    if (!connection || xcb_connection_has_error(connection.get()) != 0) return false;

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    // The display string selects the screen: ":0.1" gives screenNumber 1, so the iterator advances
    // once.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0 || screens.data == nullptr) return false;
    const xcb_window_t root = screens.data->root;

    const xcb_atom_t wmPid = atomNamed(connection.get(), "_NET_WM_PID", true);
    if (wmPid == XCB_ATOM_NONE) return false;
    std::vector<xcb_window_t> windows = managedWindows(connection.get(), root);

    // All questions first, then the answers: one round trip, not one per window.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (xcb_window_t window : windows) {
        cookies.push_back(xcb_get_property(connection.get(), 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1));
    }
    xcb_window_t chosen = XCB_WINDOW_NONE;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // A window that went away meanwhile answers with an error, which is dropped.
        auto reply = owned(xcb_get_property_reply(connection.get(), cookies[i], nullptr));
        // After a match the loop keeps collecting, so every outstanding reply is fetched and
        // freed; the first match in list order wins. A property of another type arrives with no
        // value bytes and fails the length test.
        if (chosen != XCB_WINDOW_NONE || !reply || reply->format != 32 ||
            xcb_get_property_value_length(reply.get()) < 4) {
            continue;
        }
        std::uint32_t pid = 0;
        std::memcpy(&pid, xcb_get_property_value(reply.get()), sizeof pid);
        if (std::find(processIds.begin(), processIds.end(), static_cast<std::int32_t>(pid)) != processIds.end()) {
            chosen = windows[i];
        }
    }
    if (chosen == XCB_WINDOW_NONE) return false;

    // Unlike the look-ups above, this one creates the atom if it is missing, so XCB_ATOM_NONE here
    // means the request failed.
    const xcb_atom_t activeWindow = atomNamed(connection.get(), "_NET_ACTIVE_WINDOW", false);
    if (activeWindow == XCB_ATOM_NONE) return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = chosen;
    event.type = activeWindow;
    event.data.data32[0] = 2;  // source: a pager, acting for the user
    event.data.data32[1] = XCB_CURRENT_TIME;
    event.data.data32[2] = XCB_WINDOW_NONE;
    // The message names the chosen window but goes to the root with these masks, because that is
    // where a window manager listens for such requests.
    xcb_send_event(connection.get(), 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    // A round trip before the disconnect: a server that sees the hang-up
    // together with the request can drop the request unread.
    auto cookie = xcb_get_input_focus(connection.get());
    auto reply = owned(xcb_get_input_focus_reply(connection.get(), cookie, nullptr));
    // A reply shows that the server got past the event, not that the window manager acted on it.
    return reply != nullptr;
}

}  // namespace orvane::platform
