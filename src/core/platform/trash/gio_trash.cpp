/*
 * Hands a path to GIO's g_file_trash and turns a failure into a message for the user.
 */
#include "core/platform/trash/gio_trash.hpp"

#include <gio/gio.h>

namespace orvane::platform {

Expected<void, std::string> GioTrash::trashItem(const std::filesystem::path& url) const {
    GFile* file = g_file_new_for_path(url.c_str());
    GError* error = nullptr;
    const gboolean moved = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (moved) return {};
    // Copied into a string of our own, since g_error_free below frees the message along with the
    // error.
    std::string reason = error != nullptr && error->message != nullptr ? error->message : "未知错误";
    if (error != nullptr) g_error_free(error);
    return unexpected("无法将 " + url.string() + " 移到废纸篓：" + reason);
}

std::shared_ptr<const Trash> makeDefaultTrash() { return std::make_shared<GioTrash>(); }

}  // namespace orvane::platform
