// GIO with GObject and GLib, opened on the first use of the Trash or D-Bus.
#include <gio/gio.h>

#include <cstdarg>

#include "cli/lazy/lazy_library.hpp"

// GIO's handle finds the functions of the GObject and GLib it depends on too.
ORVANE_LAZY_LIBRARY(gioLibrary, ORVANE_SONAME_GIO)

#define FORWARD(ret, name, params, args) ORVANE_LAZY_FORWARD(gioLibrary, ret, name, params, args)

FORWARD(GFile*, g_file_new_for_path, (const char* path), (path))
FORWARD(gboolean, g_file_trash, (GFile * file, GCancellable* cancellable, GError** error), (file, cancellable, error))
FORWARD(gchar*, g_dbus_address_escape_value, (const gchar* string), (string))
FORWARD(GDBusConnection*, g_dbus_connection_new_for_address_sync,
        (const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer, GCancellable* cancellable,
         GError** error),
        (address, flags, observer, cancellable, error))
FORWARD(GVariant*, g_dbus_connection_call_sync,
        (GDBusConnection * connection, const gchar* busName, const gchar* objectPath, const gchar* interfaceName,
         const gchar* methodName, GVariant* parameters, const GVariantType* replyType, GDBusCallFlags flags,
         gint timeoutMsec, GCancellable* cancellable, GError** error),
        (connection, busName, objectPath, interfaceName, methodName, parameters, replyType, flags, timeoutMsec,
         cancellable, error))
FORWARD(gboolean, g_dbus_connection_close_sync,
        (GDBusConnection * connection, GCancellable* cancellable, GError** error), (connection, cancellable, error))
FORWARD(void, g_object_unref, (gpointer object), (object))
FORWARD(void, g_clear_error, (GError * *error), (error))
FORWARD(void, g_error_free, (GError * error), (error))
FORWARD(gchar*, g_filename_to_uri, (const gchar* filename, const gchar* hostname, GError** error),
        (filename, hostname, error))
FORWARD(void, g_free, (gpointer memory), (memory))
FORWARD(void, g_variant_unref, (GVariant * value), (value))

// Variadic: handed on through GLib's own va_list form.
extern "C" GVariant*(g_variant_new)(const gchar* format, ...) {
    // Only the _va form is looked up, since a "..." list cannot be passed to another variadic
    // function. The type and the quoted name must stay in step: the cast inside resolve checks
    // neither against the other.
    static const auto real =
        orvane::cli::lazy::resolve<decltype(&::g_variant_new_va)>(gioLibrary(), gioLibrarySoname, "g_variant_new_va");
    va_list values;
    va_start(values, format);
    // The null second argument means the format has to fill the whole string, with no trailing
    // text reported back. The list goes by address, as GLib asks, and is read as the format
    // directs: "(su)" takes a string, then a guint32, so the arguments must match it in number and
    // type.
    GVariant* const value = real(format, nullptr, &values);
    va_end(values);
    // The value carries a floating reference, as from g_variant_new itself:
    // g_dbus_connection_call_sync takes it over when given it as parameters; otherwise the caller
    // has to release it.
    return value;
}
