#pragma once
// Bringing an already running app forward on an X11 display: the window
// manager is asked (_NET_ACTIVE_WINDOW, as a pager would) to activate the
// managed window whose _NET_WM_PID is one of the app's processes. Where
// DISPLAY is unset or the display cannot be reached, nothing happens.
// Each call opens its own connection (xcb reports errors per request, so no
// process-wide handler is touched). Any thread.

#include <cstdint>
#include <vector>

namespace orvane::platform {

// True when a request was sent for one of the processes' windows.
bool activateWindowOfProcesses(const std::vector<std::int32_t>& processIds);

}  // namespace orvane::platform
