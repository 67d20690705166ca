#pragma once
// Our own zip unpacker (libarchive), for systems without ditto.
//
// Refuses, with one error line naming the entry: paths that are absolute or
// step up with "..", paths that run through a symbolic link, links whose
// target is absolute or leads out of the destination, and entries that are
// neither files, folders nor links (device nodes, FIFOs). "__MACOSX/" and
// "._*" entries (Finder's resource-fork copies) are skipped. The expanded
// size is held to the limit and to the free space at the destination, as
// counted while the bytes are written, whatever the archive declares.
// Permission bits are kept (less the umask, never set-id bits), and so are
// modification times; owners are not.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/platform/archive/archive_extractor.hpp"

namespace orvane::platform {

// Bytes an unprivileged writer can still use on the file system holding
// `folder`; nullopt when that cannot be told.
std::optional<std::uint64_t> availableBytes(const std::filesystem::path& folder);

class LibarchiveExtractor final : public ArchiveExtractor {
public:
    using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;

    explicit LibarchiveExtractor(ExtractionLimits limits = {}, FreeSpaceProbe freeSpace = availableBytes);

    Expected<void, ToolFailure> extractZip(const std::filesystem::path& archive,
                                           const std::filesystem::path& destination) const override;

private:
    ExtractionLimits limits_;
    FreeSpaceProbe freeSpace_;
};

}  // namespace orvane::platform
