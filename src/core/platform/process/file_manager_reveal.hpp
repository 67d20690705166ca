#pragma once
// org.freedesktop.FileManager1.ShowItems over the session bus (GDBus on a
// private connection, so nothing stays open afterwards). The bus is the one
// DBUS_SESSION_BUS_ADDRESS names, else $XDG_RUNTIME_DIR/bus; none is
// started. Blocks until the file manager answers, at most a few seconds.
// Any thread.

#include <filesystem>

namespace orvane::platform {

// True when a file manager took the request.
bool showItemInFileManager(const std::filesystem::path& absolutePath);

}  // namespace orvane::platform
