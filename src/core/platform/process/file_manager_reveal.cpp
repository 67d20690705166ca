/*
 * Asks the desktop's file manager, over D-Bus, to show one item. The path becomes a file URI, a
 * private connection is opened to the session bus, and one blocking call is made; a reply of
 * whatever content counts as success. Failures on the way end in false, after freeing what was
 * made so far, so the caller can fall back to something else.
 */
#include "core/platform/process/file_manager_reveal.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane::platform {

namespace {

constexpr int kCallTimeoutMs = 5000;

std::optional<std::string> sessionBusAddress() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return std::string(address);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
    // Characters such as a comma or semicolon separate parts of a D-Bus address, so a socket path
    // holding one must be escaped.
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    std::string result = std::string("unix:path=") + escaped;
    g_free(escaped);
    return result;
}

}  // namespace

bool showItemInFileManager(const std::filesystem::path& absolutePath) {
    auto address = sessionBusAddress();
    if (!address) return false;
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(absolutePath.c_str(), nullptr, &error);
    if (uri == nullptr) {
        g_clear_error(&error);
        return false;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (connection == nullptr) {
        g_clear_error(&error);
        g_free(uri);
        return false;
    }
    const gchar* uris[] = {uri, nullptr};
    // The ^as format takes the null-terminated array above; the call consumes the new variant's
    // floating reference, so there is no unref for it here.
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
        &error);
    const bool shown = reply != nullptr;
    if (reply != nullptr) g_variant_unref(reply);
    g_clear_error(&error);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_free(uri);
    return shown;
}

}  // namespace orvane::platform
