// Unpacking: the bundle out of a zip archive, a disk image or a bare bundle,
// into the staging folder.

#include "core/installer/installer_steps.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::copyItem;
using installer::endsWithApp;
using installer::isRealDirectory;

// Tries the preferred name first, then takes the first match in directory order, which is
// unspecified when several bundles are present. Looks only at the top level; a folder that cannot
// be read gives nullopt.
std::optional<fs::path> AtomicInstaller::findAppBundle(const fs::path& folder, const std::string& preferredName) {
    const auto qualifies = [](const fs::path& path) {
        const std::string name = path.filename().string();
        return !name.empty() && name.front() != '.' && endsWithApp(name) && isRealDirectory(path);
    };
    // The name must be a single path component: "../Foo.app" would leave the folder, and joining
    // an absolute path would replace it altogether.
    if (!preferredName.empty() && preferredName != "." && preferredName != ".." &&
        preferredName.find('/') == std::string::npos && preferredName.find('\0') == std::string::npos) {
        const fs::path preferred = folder / preferredName;
        if (qualifies(preferred)) return preferred;
    }
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        if (qualifies(it->path())) return it->path();
    }
    return std::nullopt;
}

namespace {

// A tool that never started is reported as such; otherwise the error text of its run becomes the
// message.
InstallerError fromToolFailure(platform::ToolFailure failure) {
    if (failure.startError) return InstallerError::fromProcessStart(std::move(*failure.startError));
    return InstallerError::extractionFailed(std::move(failure.errorText));
}

}  // namespace

// For each archive type the returned bundle lies directly inside `into`. A zip is unpacked there,
// the other two are copied.
Expected<fs::path, InstallerError> AtomicInstaller::extractAppBundle(const fs::path& archive, ArchiveType archiveType,
                                                                     const std::string& expectedBundleName,
                                                                     const fs::path& into) const {
    switch (archiveType) {
        case ArchiveType::dmg: {
            const fs::path mountPoint = into / ("mnt-" + text::makeUUIDString());
            std::error_code ec;
            fs::create_directories(mountPoint, ec);
            if (ec) return unexpected(InstallerError::fileSystem("创建文件夹", mountPoint, ec));
            if (auto attached = platform_.diskImageMounter->attach(archive, mountPoint); !attached) {
                return unexpected(fromToolFailure(attached.error()));
            }
            // Declared only after attach() succeeded, so a failed attach is not detached. From
            // here each return detaches the image, and mountPoint, declared earlier, outlives the
            // reference held here.
            struct Detach {
                const platform::DiskImageMounter& mounter;
                const fs::path& mountPoint;
                ~Detach() { mounter.detach(mountPoint); }
            } detach{*platform_.diskImageMounter, mountPoint};
            auto found = findAppBundle(mountPoint, expectedBundleName);
            if (!found) return unexpected(InstallerError::appBundleNotFound());
            // The bundle has to be copied out, because the path found on the image is gone once
            // the destructor detaches it.
            const fs::path copy = into / found->filename();
            if (std::error_code copied = copyItem(*found, copy)) {
                return unexpected(installer::copyFailure("复制", *found, copy, copied));
            }
            return copy;
        }
        case ArchiveType::zip: {
            if (auto extracted = platform_.archiveExtractor->extractZip(archive, into); !extracted) {
                return unexpected(fromToolFailure(extracted.error()));
            }
            // Searches all of `into`, so a bundle that lay there before the extraction would be a
            // candidate as well.
            auto found = findAppBundle(into, expectedBundleName);
            if (!found) return unexpected(InstallerError::appBundleNotFound());
            return *found;
        }
        case ArchiveType::app: {
            const fs::path copy = into / archive.filename();
            if (std::error_code copied = copyItem(archive, copy)) {
                return unexpected(installer::copyFailure("复制", archive, copy, copied));
            }
            return copy;
        }
    }
    return unexpected(InstallerError::appBundleNotFound());
}

}  // namespace orvane
