#pragma once
// The freedesktop.org trash through GIO's g_file_trash: an item on the home
// folder's file system goes to $XDG_DATA_HOME/Trash (files/ and a .trashinfo
// in info/ with its original path and the deletion time), one elsewhere to
// that volume's .Trash-<uid>. A name already in the trash gets a new one, so
// nothing there is replaced. A link is trashed itself, never its target.
// GIO reads HOME and XDG_DATA_HOME once per process.

#include "core/platform/trash/trash.hpp"

namespace orvane::platform {

class GioTrash final : public Trash {
public:
    Expected<void, std::string> trashItem(const std::filesystem::path& url) const override;
};

}  // namespace orvane::platform
