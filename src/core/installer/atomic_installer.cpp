#include "core/installer/atomic_installer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

#include "core/discovery/text_encoding.hpp"
#include "core/installer/installer_steps.hpp"
#include "core/platform/archive/libarchive_extractor.hpp"
#include "core/platform/data_directory.hpp"
#include "core/platform/http/curl_http_client.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::itemExists;
using installer::lastError;
using installer::pathComponent;

namespace {

// Pause between two looks at whether the asked applications have quit; it also bounds how far the
// wait can overshoot the grace period.
constexpr auto kQuitPoll = std::chrono::milliseconds(100);

// One invalid byte drops the whole output, so callers get valid UTF-8 or an empty string, not a
// repaired text.
std::string decodedOrEmpty(std::string bytes) { return isValidUTF8(bytes) ? std::move(bytes) : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and processes

AtomicInstaller::AtomicInstaller(AtomicFileStore store, fs::path systemApplicationsDir,
                                 std::optional<fs::path> userApplicationsDir, InstallerPlatform platform)
    : store_(std::move(store)),
      systemApplicationsDir_(std::move(systemApplicationsDir)),
      platform_(std::move(platform)) {
    if (userApplicationsDir) {
        userApplicationsDir_ = std::move(*userApplicationsDir);
    } else if (auto home = platform::homeDirectory()) {
        userApplicationsDir_ = *home / "Applications";
    }
    if (!platform_.httpClient) platform_.httpClient = platform::sharedHttpClient();
    if (!platform_.processRunner) platform_.processRunner = std::make_shared<platform::PosixProcessRunner>();
    if (!platform_.workspace) platform_.workspace = std::make_shared<platform::LinuxWorkspace>();
    // Unpacked archives may expand to four times the download cap.
    if (!platform_.archiveExtractor) {
        platform_.archiveExtractor =
            platform::makeDefaultArchiveExtractor({4 * installer::kMaxDownloadBytes}, platform_.processRunner);
    }
    if (!platform_.diskImageMounter)
        platform_.diskImageMounter = platform::makeDefaultDiskImageMounter(platform_.processRunner);
    if (!platform_.trash) platform_.trash = platform::makeDefaultTrash();
    if (!platform_.codeSigning)
        platform_.codeSigning = platform::makeDefaultCodeSigning("/usr/bin/codesign", platform_.processRunner);
    if (!platform_.availableBytes) platform_.availableBytes = platform::availableBytes;
    if (!platform_.isWritableFolder) {
        platform_.isWritableFolder = [](const fs::path& folder) {
            std::error_code ec;
            return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        };
    }
}

// Only a process that could not be run is an error. A non-zero exit is an ordinary result, and the
// caller has to look at status.
Expected<InstallerProcessResult, platform::ProcessStartError> AtomicInstaller::runProcess(
    const fs::path& executable, const std::vector<std::string>& arguments) const {
    auto outcome = platform_.processRunner->run(executable, arguments);
    if (!outcome) return unexpected(outcome.error());
    InstallerProcessResult result;
    result.status = outcome->terminationStatus();
    result.standardOutput = decodedOrEmpty(std::move(outcome->standardOutput));
    result.standardError = decodedOrEmpty(std::move(outcome->standardError));
    return result;
}

void AtomicInstaller::reopenInBackground(const fs::path& bundle) const {
    // Not awaited, and a failure is not reported: the install itself succeeded.
    (void)platform_.workspace->openApplication(bundle, false);
}

// Without a failBefore hook this is false for each step.
bool AtomicInstaller::injectedFailure(InstallerStep step) const {
    return platform_.failBefore && platform_.failBefore(step);
}

// True when at least one instance was found, whether it quit by itself or was forced. The matching
// instances are collected once, so one started during the wait is not touched.
bool AtomicInstaller::terminateAppIfRunning(const std::string& bundleId) const {
    const std::string wanted = text::lowercased(bundleId);
    std::vector<std::shared_ptr<platform::RunningApplication>> matching;
    for (auto& app : platform_.workspace->runningApplications()) {
        auto identifier = app->bundleIdentifier();
        if (identifier && text::lowercased(*identifier) == wanted) matching.push_back(app);
    }
    if (matching.empty()) return false;
    // All are asked before the wait begins, so several instances share one grace period instead of
    // each adding its own.
    for (auto& app : matching) app->terminate();
    // The steady clock keeps the wait unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + platform_.quitGracePeriod;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::all_of(matching.begin(), matching.end(), [](const auto& app) { return app->isTerminated(); })) break;
        std::this_thread::sleep_for(kQuitPoll);
    }
    for (auto& app : matching) {
        // Reached after an early break as well, when each instance has already ended and nothing
        // is forced.
        if (!app->isTerminated()) app->forceTerminate();
    }
    return true;
}

Expected<void, InstallerError> AtomicInstaller::verifyCodeSignature(const fs::path& bundle) const {
    if (auto verified = platform_.codeSigning->verify(bundle); !verified) {
        return unexpected(InstallerError::codeSignatureInvalid(text::trimmed(verified.error())));
    }
    return {};
}

// The system folder is taken only if it is writable as it stands and is not created here.
// Otherwise, or when the user's folder is preferred, the user's folder is created if missing and
// must then prove writable.
Expected<fs::path, InstallerError> AtomicInstaller::resolveInstallDirectory(bool preferUser) const {
    if (!preferUser && platform_.isWritableFolder(systemApplicationsDir_)) return systemApplicationsDir_;
    // Without this test an empty path would reach create_directories and the error would no longer
    // say that there is no target.
    if (userApplicationsDir_.empty()) return unexpected(InstallerError::targetNotWritable(""));
    std::error_code ec;
    fs::create_directories(userApplicationsDir_, ec);
    if (ec) return unexpected(InstallerError::fileSystem("创建文件夹", userApplicationsDir_, ec));
    if (!platform_.isWritableFolder(userApplicationsDir_)) {
        return unexpected(InstallerError::targetNotWritable(userApplicationsDir_.string()));
    }
    return userApplicationsDir_;
}

// ---------------------------------------------------------------------------
// Remote install: staging folder, download and digest, unpack, install.

namespace {

// A private staging folder under "Cache", locked for as long as the install runs.
Expected<fs::path, InstallerError> makeStagingFolder(const fs::path& cacheRoot,
                                                     std::optional<installer::FolderLock>& lock) {
    fs::path staging;
    for (int attempt = 0; attempt < 3 && !lock; ++attempt) {
        staging = cacheRoot / ("staging-" + text::makeUUIDString());
        if (::mkdir(staging.c_str(), 0700) != 0) {
            return unexpected(InstallerError::fileSystem("创建文件夹", staging, lastError()));
        }
        lock = installer::FolderLock::take(staging, true);
    }
    if (!lock) return unexpected(InstallerError::fileSystem("创建文件夹", staging, lastError()));
    return staging;
}

// The download's file name in the staging folder: never a name from outside
// unless it is a plain bundle name.
std::string archiveFileName(const ManagedTool& tool, const ReleaseChannelInfo& release) {
    switch (release.archiveType) {
        case ArchiveType::zip:
            return pathComponent(tool.id) + "-" + pathComponent(release.version) + ".zip";
        case ArchiveType::dmg:
            return pathComponent(tool.id) + "-" + pathComponent(release.version) + ".dmg";
        case ArchiveType::app: {
            const std::string bundleName = tool.appBundleName();
            return installer::isPlainBundleName(bundleName) ? bundleName : pathComponent(tool.id) + ".app";
        }
    }
    return pathComponent(tool.id);
}

std::string archiveKindLabel(ArchiveType type) {
    switch (type) {
        case ArchiveType::zip:
            return "ZIP";
        case ArchiveType::dmg:
            return "DMG";
        case ArchiveType::app:
            return "APP";
    }
    return "";
}

}  // namespace

Expected<InstallOutcome, InstallerError> AtomicInstaller::installFromRemote(
    const ManagedTool& tool, const ReleaseChannelInfo& release, int maxBackups, bool preferUserApplications,
    bool verifySignature, const InstallProgressHandler& progress,
    std::shared_ptr<platform::ProcessGroup> cancellation) const {
    BundleRequest request;
    request.expectedBundleId = tool.bundleId;
    request.toolId = tool.id;
    request.toolName = tool.displayNameZh();
    request.sourceLabel = "升级至 v" + release.version + " 前备份";
    request.maxBackups = maxBackups;
    request.preferUserApplications = preferUserApplications;
    request.verifySignature = verifySignature;
    request.requireSignatureData = !installer::hasDigest(release);
    request.progress = progress;
    request.cancellation = std::move(cancellation);

    if (auto ensured = store_.ensureDirectories(); !ensured)
        return unexpected(InstallerError::fromStore(ensured.error()));
    recoverInterruptedInstalls();
    if (request.cancelled()) return unexpected(InstallerError::cancelled());

    const auto parsed = platform::parseURL(release.downloadURL);
    if (!parsed || (parsed->scheme == "file" && !platform::localFilePath(*parsed))) {
        return unexpected(InstallerError::invalidDownloadURL(release.downloadURL));
    }

    std::optional<installer::FolderLock> stagingLock;
    auto staging = makeStagingFolder(store_.cacheRootURL(), stagingLock);
    if (!staging) return unexpected(staging.error());
    installer::RemoveOnExit removeStaging{*staging};

    const fs::path archive = *staging / archiveFileName(tool, release);
    if (auto downloaded = downloadRelease(release, archive, request); !downloaded) {
        return unexpected(downloaded.error());
    }
    if (request.cancelled()) return unexpected(InstallerError::cancelled());

    request.report(TaskPhase::extracting, 0.75, "正在静默解包 " + archiveKindLabel(release.archiveType) + "…");
    const fs::path unpackFolder = *staging / "extracted";
    std::error_code ec;
    fs::create_directories(unpackFolder, ec);
    if (ec) return unexpected(InstallerError::fileSystem("创建文件夹", unpackFolder, ec));
    auto bundle = extractAppBundle(archive, release.archiveType, tool.appBundleName(), unpackFolder);
    if (!bundle) return unexpected(bundle.error());

    request.from = *bundle;
    request.fromIsOwnCopy = true;
    request.discardAfterStageCopy = *staging;
    return installBundle(request);
}

// ---------------------------------------------------------------------------
// Bundle installation

Expected<InstallOutcome, InstallerError> AtomicInstaller::installAppBundle(
    const fs::path& from, const std::optional<std::string>& expectedBundleId, const std::string& toolId,
    const std::string& toolName, const std::string& sourceLabel, int maxBackups, bool preferUserApplications,
    bool verifySignature, bool terminateRunning, bool relaunchIfWasRunning,
    const InstallProgressHandler& progress) const {
    BundleRequest request;
    request.from = from;
    request.expectedBundleId = expectedBundleId;
    request.toolId = toolId;
    request.toolName = toolName;
    request.sourceLabel = sourceLabel;
    request.maxBackups = maxBackups;
    request.preferUserApplications = preferUserApplications;
    request.verifySignature = verifySignature;
    request.terminateRunning = terminateRunning;
    request.relaunchIfWasRunning = relaunchIfWasRunning;
    request.recoverFirst = true;
    request.progress = progress;
    return installBundle(request);
}

Expected<InstallOutcome, InstallerError> AtomicInstaller::installBundle(const BundleRequest& request) const {
    // Data folders, and whatever an earlier run left half-done.
    if (auto ensured = store_.ensureDirectories(); !ensured)
        return unexpected(InstallerError::fromStore(ensured.error()));
    if (request.recoverFirst) recoverInterruptedInstalls();

    auto incoming = readIncomingBundle(request);
    if (!incoming) return unexpected(incoming.error());
    if (auto checked = checkSignature(*incoming, request); !checked) return unexpected(checked.error());
    auto folder = resolveInstallDirectory(request.preferUserApplications);
    if (!folder) return unexpected(folder.error());
    if (auto free = checkTarget(*incoming, *folder); !free) return unexpected(free.error());
    if (request.cancelled()) return unexpected(InstallerError::cancelled());

    // Copy before quitting, so a failed copy leaves a running app running.
    auto replacement = beginReplacement(*folder, incoming->bundleName);
    if (!replacement) return unexpected(replacement.error());
    if (auto copied = copyToStage(*incoming, **replacement, request); !copied) return unexpected(copied.error());
    if (!request.discardAfterStageCopy.empty()) installer::removeItem(request.discardAfterStageCopy);
    // The last way out before the target changes: the stage copy goes with the replacement.
    if (request.cancelled()) return unexpected(InstallerError::cancelled());
    const bool wasRunning = request.terminateRunning && terminateAppIfRunning(incoming->facts.bundleId);
    faultPoint("quit-app");

    // The target changes from here to the index entry: a quit lets this finish
    // (a cut in it is still completed or undone by the journal next time).
    std::optional<platform::ProcessGroup::CriticalStep> replacing(std::in_place, request.cancellation.get());
    std::optional<RollbackSnapshot> snapshot;
    if (itemExists((*replacement)->target)) {
        auto kept = replaceKeepingOld(*incoming, **replacement, request);
        if (!kept) return unexpected(kept.error());
        snapshot = std::move(*kept);
    } else if (auto placed = placeIntoEmptyTarget(**replacement, request); !placed) {
        return unexpected(placed.error());
    }

    // The new bundle is in place and the old one kept: an index that cannot
    // name it yet is no failed installation. The journal stays, so the next
    // run records the snapshot.
    std::optional<std::string> indexFailure;
    if (snapshot) {
        if (auto recorded =
                recordBackupSnapshot(*snapshot, request.maxBackups, &(*replacement)->journal, &(*replacement)->entry);
            !recorded) {
            (*replacement)->keepJournal = true;
            indexFailure = recorded.error().description();
        }
    }
    replacing.reset();

    bool relaunched = false;
    if (wasRunning && request.relaunchIfWasRunning) {
        reopenInBackground((*replacement)->target);
        relaunched = true;
    }
    request.report(TaskPhase::completed, 1.0, "已安装 v" + incoming->facts.version);
    return InstallOutcome{(*replacement)->target, incoming->facts.version, snapshot, relaunched,
                          std::move(indexFailure)};
}

}  // namespace orvane
