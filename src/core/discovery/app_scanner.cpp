/*
 * Turns the bundles in the search folders into a sorted, duplicate-free list of records. A scan
 * takes one map of running applications, passes it to the inspection of each bundle, and drops a
 * bundle whose lower-cased identifier was already seen. The inspection reads Info.plist first,
 * since without an identifier there is no record, and then adds localized names, version, running
 * state, size and, on request, the signing verdict. Running map and lookups both use lower-cased
 * identifiers, and the two must stay in step.
 */
#include "core/discovery/app_scanner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/platform/data_directory.hpp"
#include "core/platform/directory_listing.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "core/platform/property_list.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {

namespace fs = std::filesystem;

// A null pointer or an absent list is replaced here, so the methods use workspace_ and
// codeSigning_ without checking them.
AppScanner::AppScanner(std::optional<std::vector<fs::path>> searchDirectories,
                       std::shared_ptr<const platform::Workspace> workspace,
                       std::shared_ptr<const platform::CodeSigning> codeSigning)
    : searchDirectories_(searchDirectories ? std::move(*searchDirectories) : defaultSearchDirectories()),
      workspace_(workspace ? std::move(workspace) : std::make_shared<platform::LinuxWorkspace>()),
      codeSigning_(codeSigning ? std::move(codeSigning) : platform::makeDefaultCodeSigning()) {}

std::vector<fs::path> AppScanner::defaultSearchDirectories() {
    std::vector<fs::path> folders{"/Applications"};
    if (auto home = platform::homeDirectory()) folders.push_back(*home / "Applications");
    return folders;
}

namespace {

// Case does not matter, so "Foo.APP" passes. An entry named just ".app" does not, because
// std::filesystem treats a leading dot as part of the stem and reports no extension.
bool hasAppExtension(const std::string& name) {
    return text::lowercased(fs::path(name).extension().string()) == ".app";
}

std::optional<std::string> lookup(const StringsTable& table, const char* key) {
    auto found = table.find(key);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// lstat, so a bundle that is itself a symbolic link gives the time of the link and not of its
// target. Fractions of a second are dropped.
std::optional<Timestamp> modificationTime(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Timestamp(std::chrono::seconds(info.st_mtim.tv_sec));
}

}  // namespace

std::vector<InstalledAppRecord> AppScanner::scanInstalledApps(bool checkCodeSigning) const {
    // One snapshot, so every record of the scan agrees on what was running.
    const RunningMap running = currentRunningApplications();
    std::vector<InstalledAppRecord> records;
    std::set<std::string> seen;
    for (const auto& folder : searchDirectories_) {
        for (const auto& name : platform::visibleEntryNames(folder)) {
            if (!hasAppExtension(name)) continue;
            // The inspection comes before the duplicate check because the identifier is known only
            // from Info.plist. A bundle that yields no record therefore does not block a later,
            // readable one with the same identifier.
            auto record = inspectAppBundle(folder / name, running, checkCodeSigning);
            if (!record) continue;
            // The first bundle found for an identifier hides later copies.
            if (!seen.insert(text::lowercased(record->bundleId)).second) continue;
            records.push_back(std::move(*record));
        }
    }
    // Returns a reference into the record, so comparing copies no strings; both branches must stay
    // lvalues of the same type for that.
    auto sortName = [](const InstalledAppRecord& record) -> const std::string& {
        return record.displayNameZh ? *record.displayNameZh : record.displayNameEn;
    };
    // Stable, so records with equal names keep the order in which the folders were searched.
    std::stable_sort(records.begin(), records.end(), [&](const auto& a, const auto& b) {
        return text::localizedStandardLess(sortName(a), sortName(b));
    });
    return records;
}

std::optional<InstalledAppRecord> AppScanner::inspectAppBundle(const fs::path& bundleURL,
                                                               const std::optional<RunningMap>& runningMap,
                                                               bool checkCodeSigning) const {
    auto info = platform::readPropertyListFile(bundleURL / "Contents" / "Info.plist");
    if (!info) return std::nullopt;
    const std::string* identifier = info->text("CFBundleIdentifier");
    if (identifier == nullptr || identifier->empty()) return std::nullopt;

    // "Foo.app/" names the same bundle as "Foo.app".
    fs::path named = bundleURL.has_filename() ? bundleURL : bundleURL.parent_path();

    InstalledAppRecord record;
    record.bundleId = *identifier;
    record.bundleURL = bundleURL;
    record.appBundleName = named.filename().string();

    // The English name starts as the file name without ".app" and is overwritten by better
    // sources: Info.plist first, then en.lproj. In each source CFBundleDisplayName beats
    // CFBundleName, so a CFBundleName in en.lproj still replaces a CFBundleDisplayName from
    // Info.plist.
    std::string englishName = named.stem().string();
    if (const std::string* name = info->text("CFBundleDisplayName")) {
        englishName = *name;
    } else if (const std::string* bundleName = info->text("CFBundleName")) {
        englishName = *bundleName;
    }
    fs::path resources = bundleURL / "Contents" / "Resources";
    StringsTable chinese = readInfoPlistStrings(resources / "zh-Hans.lproj" / "InfoPlist.strings");
    record.displayNameZh = lookup(chinese, "CFBundleDisplayName");
    // The Chinese name has no further fallback: it stays absent when zh-Hans.lproj holds neither
    // key, and sorting then uses the English name.
    if (!record.displayNameZh) record.displayNameZh = lookup(chinese, "CFBundleName");
    StringsTable english = readInfoPlistStrings(resources / "en.lproj" / "InfoPlist.strings");
    if (auto name = lookup(english, "CFBundleDisplayName")) {
        englishName = *name;
    } else if (auto bundleName = lookup(english, "CFBundleName")) {
        englishName = *bundleName;
    }
    record.displayNameEn = std::move(englishName);

    const std::string* shortVersion = info->text("CFBundleShortVersionString");
    const std::string* bundleVersion = info->text("CFBundleVersion");
    // With only CFBundleVersion "42" present, both version and build become "42"; with neither key
    // the version is "0.0.0" and build is left as it was.
    record.version = shortVersion ? *shortVersion : bundleVersion ? *bundleVersion : "0.0.0";
    if (bundleVersion) record.build = *bundleVersion;

    // A scan hands in its snapshot; only a lone inspection takes its own.
    std::optional<RunningMap> ownSnapshot;
    if (!runningMap) ownSnapshot = currentRunningApplications();
    // Refers to the caller's map or to ownSnapshot, which is declared outside the if so that it
    // outlives this reference.
    const RunningMap& running = runningMap ? *runningMap : *ownSnapshot;
    if (auto found = running.find(text::lowercased(record.bundleId)); found != running.end()) {
        record.isRunning = true;
        record.processIdentifier = found->second;
    }

    record.modifiedAt = modificationTime(bundleURL);
    record.sizeBytes = directorySize(bundleURL);
    // Without the check, signState and signingAuthority keep the defaults of the record.
    if (checkCodeSigning) {
        auto signature = inspectCodeSignature(bundleURL);
        record.signState = signature.state;
        record.signingAuthority = std::move(signature.authority);
    }
    return record;
}

RunningMap AppScanner::currentRunningApplications() const {
    RunningMap running;
    for (const auto& app : workspace_->runningApplications()) {
        if (app->isTerminated()) continue;
        auto identifier = app->bundleIdentifier();
        if (!identifier) continue;
        running.insert_or_assign(text::lowercased(*identifier), app->processIdentifier());
    }
    return running;
}

CodeSignatureResult AppScanner::inspectCodeSignature(const fs::path& bundleURL) const {
    return codeSigning_->inspect(bundleURL);
}

StringsTable AppScanner::readInfoPlistStrings(const fs::path& url) { return readStringsFile(url); }

// Adds up st_size, so a 10-byte file counts as 10 whatever it occupies on disk, and a file with
// two hard links inside the folder counts twice.
std::int64_t AppScanner::directorySize(const fs::path& url) {
    std::int64_t total = 0;
    // Folders still to read. A list rather than recursion or open handles per
    // level, so no depth of nesting exhausts the stack or the descriptors.
    std::vector<std::string> pending{url.string()};
    bool root = true;
    while (!pending.empty()) {
        std::string folder = std::move(pending.back());
        pending.pop_back();
        // Below the root, O_NOFOLLOW: a folder swapped for a link meanwhile is not entered.
        int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW);
        root = false;
        int fd = ::open(folder.c_str(), flags);
        // A folder that cannot be opened adds nothing, and the walk goes on with the rest.
        if (fd < 0) continue;
        DIR* listing = ::fdopendir(fd);
        // On success the stream owns fd and closedir releases it; on failure fd still belongs to
        // this function and must be closed here.
        if (listing == nullptr) {
            ::close(fd);
            continue;
        }
        while (dirent* entry = ::readdir(listing)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            unsigned char type = entry->d_type;
            if (type == DT_DIR) {
                pending.push_back(folder + "/" + name);
                continue;
            }
            // Some file systems report DT_UNKNOWN for every entry, so those go on to fstatat,
            // which settles whether they are files or folders.
            if (type != DT_REG && type != DT_UNKNOWN) continue;  // links, devices, sockets
            struct stat info {};
            // Resolved against the open folder rather than its path, so the entry is the one just
            // listed even if the folder has been renamed since.
            if (::fstatat(::dirfd(listing), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(info.st_mode)) {
                total += info.st_size;
            } else if (S_ISDIR(info.st_mode)) {
                pending.push_back(folder + "/" + name);
            }
        }
        ::closedir(listing);
    }
    return total;
}

}  // namespace orvane
