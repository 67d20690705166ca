#include "core/platform/diskimage/seven_zip_mounter.hpp"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/system_error_text.hpp"
namespace orvane::platform {

namespace {

namespace fs = std::filesystem;

// lstat() looks at the entry itself, so a link to a folder gives false.
bool isRealDirectory(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Lowers ASCII letters only, whatever the locale: "Tool.APP" gives ".app".
std::string lowerCasedExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return extension;
}

// The list is finished before the caller renames or deletes anything, so no change disturbs the
// iteration. On an error ec is set and the list may be partial.
std::vector<fs::path> entriesOf(const fs::path& folder, std::error_code& ec) {
    std::vector<fs::path> entries;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    return entries;
}

// chmod() follows links, so they are skipped here and in clearWriteBits(); otherwise a link in the
// image would change the mode of its target. 0555 becomes 0755.
void addOwnerWrite(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        ::chmod(path.c_str(), (info.st_mode & 07777) | S_IWUSR);
    }
}

void clearWriteBits(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode)) {
        ::chmod(path.c_str(), (info.st_mode & 07777) & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH));
    }
}

// Empties a folder without following any link inside it.
void removeContent(const fs::path& mountPoint) {
    if (!isRealDirectory(mountPoint)) return;
    // attach() leaves the mount point without write bits, and an unprivileged owner needs them to
    // remove its entries.
    addOwnerWrite(mountPoint);
    std::error_code ec;
    // An image may hold folders without write permission; their content
    // could not be removed otherwise.
    for (auto it = fs::recursive_directory_iterator(mountPoint, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (isRealDirectory(it->path())) addOwnerWrite(it->path());
    }
    for (const fs::path& entry : entriesOf(mountPoint, ec)) {
        std::error_code ignored;
        fs::remove_all(entry, ignored);
    }
}

Unexpected<ToolFailure> failure(std::string line) { return unexpected(ToolFailure{std::move(line), std::nullopt}); }

// Moves the content of the lone volume folder up into the mount point.
Expected<void, ToolFailure> liftVolume(const fs::path& mountPoint, const fs::path& volume) {
    std::error_code ec;
    std::vector<fs::path> content = entriesOf(volume, ec);
    if (ec) return failure("无法读取磁盘映像的卷：" + volume.string() + "：" + errorCodeText(ec));
    // A name that is neither the volume's nor one of its entries', so the
    // entries can move up beside it.
    auto taken = [&](const fs::path& name) {
        if (name == volume.filename()) return true;
        for (const fs::path& entry : content) {
            if (entry.filename() == name) return true;
        }
        return false;
    };
    fs::path aside = ".volume";
    for (int n = 2; taken(aside); ++n) aside = ".volume-" + std::to_string(n);
    const fs::path holder = mountPoint / aside;
    fs::rename(volume, holder, ec);
    if (ec) return failure("无法展开磁盘映像的卷：" + volume.string() + "：" + errorCodeText(ec));
    for (const fs::path& entry : content) {
        fs::rename(holder / entry.filename(), mountPoint / entry.filename(), ec);
        if (ec) return failure("无法展开磁盘映像的卷：" + entry.string() + "：" + errorCodeText(ec));
    }
    fs::remove(holder, ec);
    if (ec) return failure("无法展开磁盘映像的卷：" + volume.string() + "：" + errorCodeText(ec));
    return {};
}

}  // namespace

SevenZipMounter::SevenZipMounter(std::shared_ptr<const ProcessRunner> runner, fs::path toolPath)
    : runner_(runner ? std::move(runner) : std::make_shared<PosixProcessRunner>()), toolPath_(std::move(toolPath)) {}

Expected<void, ToolFailure> SevenZipMounter::attach(const fs::path& image, const fs::path& mountPoint) const {
    std::error_code ec;
    if (!isRealDirectory(mountPoint) || !fs::is_empty(mountPoint, ec) || ec) {
        return failure("挂载点不是空文件夹：" + mountPoint.string());
    }
    // "--" ends the switches, so an image name starting with "-" stays a name.
    auto outcome =
        runner_->run(toolPath_, {"x", "-y", "-bd", "-bso0", "-bsp0", "-o" + mountPoint.string(), "--", image.string()});
    if (!outcome) return unexpected(ToolFailure{{}, outcome.error()});
    if (!outcome->succeeded()) {
        removeContent(mountPoint);
        return unexpected(ToolFailure{outcome->standardError, std::nullopt});
    }

    std::vector<fs::path> top = entriesOf(mountPoint, ec);
    if (!ec && top.size() == 1 && isRealDirectory(top.front()) && lowerCasedExtension(top.front()) != ".app") {
        if (auto lifted = liftVolume(mountPoint, top.front()); !lifted) {
            removeContent(mountPoint);
            return lifted;
        }
    }

    for (auto it = fs::recursive_directory_iterator(mountPoint, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) clearWriteBits(it->path());
    }
    clearWriteBits(mountPoint);
    return {};
}

void SevenZipMounter::detach(const fs::path& mountPoint) const { removeContent(mountPoint); }

}  // namespace orvane::platform
