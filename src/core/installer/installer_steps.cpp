/*
 * Decides which names and paths the installer may treat as its own, and reads the facts it needs
 * from bundles on disk. The name checks work on text alone, while the lock, identity and bundle
 * helpers look at the file system and answer nullopt when they cannot vouch for a path. Recovery
 * leans on these answers before it moves or deletes anything, so loosening a check here widens
 * what it may remove.
 */
#include "core/installer/installer_steps.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/platform/property_list.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane::installer {

namespace fs = std::filesystem;

InstallerError copyFailure(std::string operation, const fs::path& path, const fs::path& destination,
                           std::error_code code) {
    // Comparing with the errc condition matches ENOSPC from the generic and the system category
    // alike. No amounts are known at this point, so the message leaves them out.
    if (code == std::errc::no_space_on_device) return InstallerError::diskFull(destination, std::nullopt, std::nullopt);
    return InstallerError::fileSystem(std::move(operation), path, code);
}

bool endsWithApp(const std::string& name) {
    // The length test demands something before the extension; the comparison ignores case, so
    // "Foo.APP" passes.
    return name.size() > 4 && text::lowercased(fs::path(name).extension().string()) == ".app";
}

bool isPlainBundleName(const std::string& name) {
    // The name becomes one component below a folder: a slash would reach elsewhere, a NUL would
    // cut the path short in system calls, and a leading dot is how stage copies are named. The
    // empty test must precede front().
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.front() != '.' && endsWithApp(name);
}

bool isOwnName(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // Exact length first, which keeps substr in range: "staging-" without a suffix needs 8 + 36 =
    // 44 characters.
    if (name.size() != prefix.size() + 36 + suffix.size()) return false;
    return name.starts_with(prefix) && name.ends_with(suffix) && text::isUUIDString(name.substr(prefix.size(), 36));
}

bool hasDigest(const ReleaseChannelInfo& release) {
    // A digest of nothing but whitespace counts as absent.
    return release.sha256 && !text::trimmed(*release.sha256).empty();
}

std::optional<FolderLock> FolderLock::take(const fs::path& folder, bool wait) {
    platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd.valid()) return std::nullopt;
    // With `wait` false a held lock fails at once and yields nullopt; an interrupted call is
    // retried in both modes.
    while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno != EINTR) return std::nullopt;
    }
    struct stat opened {};
    struct stat named {};
    // While this call waited, the previous holder may have removed the folder or another may have
    // taken its name, so the lock counts only if the path still leads to the locked folder.
    if (::fstat(fd.get(), &opened) != 0 || ::lstat(folder.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
        return std::nullopt;
    }
    return FolderLock(std::move(fd));
}

std::optional<StatIdentity> identityOf(const fs::path& path) {
    struct stat info {};
    // lstat gives a link's own identity, not that of what it points to.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return StatIdentity{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino)};
}

std::optional<BundleFacts> readBundle(const fs::path& bundle) {
    if (!isRealDirectory(bundle)) return std::nullopt;
    auto info = platform::readPropertyListFile(bundle / "Contents" / "Info.plist");
    if (!info) return std::nullopt;
    const std::string* identifier = info->text("CFBundleIdentifier");
    if (identifier == nullptr || identifier->empty()) return std::nullopt;
    const std::string* shortVersion = info->text("CFBundleShortVersionString");
    const std::string* bundleVersion = info->text("CFBundleVersion");
    // With only "CFBundleVersion" set to "412", version and build are both "412"; with neither key
    // the version is "0.0.0" and the build stays absent.
    BundleFacts facts{*identifier, shortVersion ? *shortVersion : bundleVersion ? *bundleVersion : "0.0.0", std::nullopt};
    if (bundleVersion) facts.build = *bundleVersion;
    return facts;
}

void describeKeptBundle(RollbackSnapshot& snapshot) {
    auto facts = readBundle(snapshot.backupPath);
    // An unreadable bundle still gets a record, with version "unknown" and no build; its size is
    // measured either way.
    snapshot.version = facts ? facts->version : "unknown";
    snapshot.build = facts ? facts->build : std::nullopt;
    snapshot.sizeBytes = itemSize(snapshot.backupPath);
}

std::optional<fs::path> snapshotFolderOf(const fs::path& backupsRoot, const std::string& backupPath) {
    const fs::path path = fs::path(backupPath);
    if (!path.is_absolute()) return std::nullopt;
    std::vector<std::string> components;
    for (const auto& part : path) components.push_back(part.string());
    std::vector<std::string> root;
    for (const auto& part : backupsRoot.lexically_normal()) {
        if (!part.empty()) root.push_back(part.string());
    }
    if (!root.empty() && root.back().empty()) root.pop_back();
    // For the root /b/Backups the parts are "/", "b" and "Backups", so /b/Backups/com.x/s1/X.app
    // fits with 3 + 3 = 6. This test also guarantees std::equal enough components to read.
    if (components.size() != root.size() + 3) return std::nullopt;
    if (!std::equal(root.begin(), root.end(), components.begin())) return std::nullopt;
    for (std::size_t i = root.size(); i < components.size(); ++i) {
        const std::string& c = components[i];
        // The given path is not normalized, so ".." could match the root by count and still lead
        // out of it.
        if (c.empty() || c == "." || c == "..") return std::nullopt;
    }
    const fs::path owner = backupsRoot / components[root.size()];
    const fs::path folder = owner / components[root.size() + 1];
    // Both levels must be real folders, since a link at either would lead a later removal outside
    // "Backups". The bundle itself need not exist; recovery tests for it separately.
    if (!isRealDirectory(owner) || !isRealDirectory(folder)) return std::nullopt;
    return folder;
}

}  // namespace orvane::installer
