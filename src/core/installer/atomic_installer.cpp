#include "core/installer/atomic_installer.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <set>
#include <thread>

#include "core/base/hex.hpp"
#include "core/discovery/app_scanner.hpp"
#include "core/discovery/text_encoding.hpp"
#include "core/installer/bundle_files.hpp"
#include "core/installer/install_journal.hpp"
#include "core/platform/data_directory.hpp"
#include "core/platform/http/curl_http_client.hpp"
#include "core/platform/http/parsed_url.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "core/platform/unique_fd.hpp"
#include "core/text/iso8601.hpp"
#include "core/text/percent.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/uuid.hpp"

namespace orvane {

namespace fs = std::filesystem;
using installer::copyItem;
using installer::isRealDirectory;
using installer::itemExists;
using installer::pathComponent;
using installer::removeItem;

namespace {

constexpr std::size_t kDownloadBlockBytes = 64 * 1024;
constexpr std::size_t kDigestChunkBytes = 1024 * 1024;
// A large image on a slow line is legitimate: the idle clock alone bounds a
// download, and the body is capped at 8 GiB.
constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{8} << 30;
constexpr auto kDownloadIdleTimeout = std::chrono::seconds(60);
constexpr auto kReportInterval = std::chrono::milliseconds(120);
constexpr auto kQuitPoll = std::chrono::milliseconds(100);
constexpr const char* kUserAgent = "OrvaneTools/0.1";
constexpr const char* kUnsignedReason = "code object is not signed at all";

std::error_code lastError() { return {errno, std::generic_category()}; }
std::error_code injectedError() { return std::make_error_code(std::errc::io_error); }

bool endsWithApp(const std::string& name) {
    return name.size() > 4 && text::lowercased(fs::path(name).extension().string()) == ".app";
}

// A component the installer may take from outside as a bundle folder name.
bool isPlainBundleName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.front() != '.' && endsWithApp(name);
}

// "2026-12-19T04-05-06Z".
std::string snapshotStamp(Timestamp time) {
    std::string stamp = text::formatISO8601(time);
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    return stamp;
}

bool hasDigest(const ReleaseChannelInfo& release) {
    return release.sha256 && !text::trimmed(*release.sha256).empty();
}

// Holds an flock on a folder for as long as it lives; a folder under "Cache"
// whose lock is free belongs to no live install.
class FolderLock {
public:
    static std::optional<FolderLock> take(const fs::path& folder, bool wait) {
        platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.valid()) return std::nullopt;
        while (::flock(fd.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
            if (errno != EINTR) return std::nullopt;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd.get(), &opened) != 0 || ::lstat(folder.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            return std::nullopt;
        }
        return FolderLock(std::move(fd));
    }

private:
    explicit FolderLock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

// Removes a path when it goes, unless dismissed.
struct RemoveOnExit {
    fs::path path;
    bool armed = true;
    ~RemoveOnExit() {
        if (armed && !path.empty()) removeItem(path);
    }
};

struct StatIdentity {
    std::int64_t device = 0;
    std::int64_t inode = 0;
};

std::optional<StatIdentity> identityOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return StatIdentity{static_cast<std::int64_t>(info.st_dev), static_cast<std::int64_t>(info.st_ino)};
}

std::string decodedOrEmpty(std::string bytes) { return isValidUTF8(bytes) ? std::move(bytes) : std::string(); }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and processes

AtomicInstaller::AtomicInstaller(AtomicFileStore store, fs::path systemApplicationsDir,
                                 std::optional<fs::path> userApplicationsDir, InstallerPlatform platform)
    : store_(std::move(store)), systemApplicationsDir_(std::move(systemApplicationsDir)), platform_(std::move(platform)) {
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
        platform_.archiveExtractor = platform::makeDefaultArchiveExtractor({4 * kMaxDownloadBytes}, platform_.processRunner);
    }
    if (!platform_.diskImageMounter) platform_.diskImageMounter = platform::makeDefaultDiskImageMounter(platform_.processRunner);
    if (!platform_.trash) platform_.trash = platform::makeDefaultTrash();
    if (!platform_.codeSigning) platform_.codeSigning = platform::makeDefaultCodeSigning("/usr/bin/codesign", platform_.processRunner);
    if (!platform_.isWritableFolder) {
        platform_.isWritableFolder = [](const fs::path& folder) {
            std::error_code ec;
            return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        };
    }
}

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

bool AtomicInstaller::injectedFailure(InstallerStep step) const {
    return platform_.failBefore && platform_.failBefore(step);
}

// ---------------------------------------------------------------------------
// Digest and download

namespace {

// SHA-256 fed as the bytes arrive.
class StreamingDigest {
public:
    StreamingDigest() : context_(EVP_MD_CTX_new(), &EVP_MD_CTX_free) {
        ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) == 1;
    }
    void update(const char* data, std::size_t size) {
        if (ok_) ok_ = EVP_DigestUpdate(context_.get(), data, size) == 1;
    }
    std::optional<std::string> finish() {
        if (!ok_) return std::nullopt;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return std::nullopt;
        return lowerHex(std::string_view(reinterpret_cast<const char*>(digest), length));
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context_;
    bool ok_ = false;
};

}  // namespace

Expected<std::string, InstallerError> AtomicInstaller::sha256Hex(const fs::path& file) {
    // Non-blocking open: a FIFO planted under the name cannot stall us.
    platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return unexpected(InstallerError::fileSystem("读取", file, lastError()));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return unexpected(InstallerError::fileSystem("读取", file, lastError()));
    if (!S_ISREG(info.st_mode)) {
        return unexpected(InstallerError::fileSystem("读取", file, std::make_error_code(std::errc::invalid_argument)));
    }
    StreamingDigest digest;
    std::vector<char> chunk(kDigestChunkBytes);
    while (true) {
        ssize_t n = ::read(fd.get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return unexpected(InstallerError::fileSystem("读取", file, lastError()));
        }
        if (n == 0) break;
        digest.update(chunk.data(), static_cast<std::size_t>(n));
    }
    auto hexDigest = digest.finish();
    if (!hexDigest) {
        return unexpected(InstallerError::fileSystem("计算摘要", file, std::make_error_code(std::errc::not_enough_memory)));
    }
    return std::move(*hexDigest);
}

namespace {


std::int64_t announcedLength(const platform::HttpResponseHead& head) {
    // With a content encoding the length is that of the encoded body.
    if (auto encoding = head.header("Content-Encoding"); encoding && *encoding != "identity") return -1;
    auto length = head.header("Content-Length");
    if (!length || length->empty()) return -1;
    std::int64_t value = 0;
    for (char c : *length) {
        if (c < '0' || c > '9') return -1;
        if (value > (INT64_MAX - 9) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

Expected<void, InstallerError> AtomicInstaller::downloadFile(const std::string& address, const fs::path& destination,
                                                             bool allowPlainHTTP, std::string* digest,
                                                             const std::function<void(double)>& onProgress) const {
    const auto parsed = platform::parseURL(address);
    if (parsed && parsed->scheme == "file") {
        auto source = platform::localFilePath(*parsed);
        if (!source) return unexpected(InstallerError::invalidDownloadURL(address));
        if (std::error_code copied = copyItem(*source, destination)) {
            return unexpected(InstallerError::fileSystem("复制", *source, copied));
        }
        onProgress(0.6);
        return {};
    }

    platform::HttpRequest request;
    request.url = address;
    request.headers.push_back({"User-Agent", kUserAgent});
    request.connectTimeout = kDownloadIdleTimeout;
    request.idleTimeout = kDownloadIdleTimeout;
    request.totalTimeout = std::chrono::milliseconds::max();
    request.maxBodyBytes = kMaxDownloadBytes;
    request.allowPlainHTTP = allowPlainHTTP;

    platform::UniqueFd file;
    std::optional<int> refusedStatus;
    std::optional<InstallerError> writeError;
    std::int64_t expected = -1;
    std::int64_t received = 0;
    std::optional<std::chrono::steady_clock::time_point> lastReport;
    std::string buffer;
    buffer.reserve(kDownloadBlockBytes);
    StreamingDigest streamed;

    const auto flush = [&]() -> bool {
        const char* p = buffer.data();
        std::size_t left = buffer.size();
        while (left > 0) {
            ssize_t n = ::write(file.get(), p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                writeError = InstallerError::fileSystem("写入", destination, lastError());
                return false;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        if (digest) streamed.update(buffer.data(), buffer.size());
        received += static_cast<std::int64_t>(buffer.size());
        buffer.clear();
        return true;
    };

    platform::HttpStreamHandler handler;
    handler.onResponse = [&](const platform::HttpResponseHead& head) {
        if (head.status != 0 && !head.isSuccess()) {
            refusedStatus = head.status;
            return false;
        }
        expected = announcedLength(head);
        // Replaces a file at the path, never follows a link planted there.
        ::unlink(destination.c_str());
        file.reset(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!file.valid()) {
            writeError = InstallerError::fileSystem("创建", destination, lastError());
            return false;
        }
        return true;
    };
    handler.onBody = [&](std::string_view chunk) {
        while (!chunk.empty()) {
            const std::size_t take = std::min(chunk.size(), kDownloadBlockBytes - buffer.size());
            buffer.append(chunk.substr(0, take));
            chunk.remove_prefix(take);
            if (buffer.size() < kDownloadBlockBytes) break;
            if (!flush()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (expected > 0 && (!lastReport || now - *lastReport > kReportInterval)) {
                lastReport = now;
                onProgress(std::min(static_cast<double>(received) / static_cast<double>(expected) * 0.6, 0.6));
            }
        }
        return true;
    };

    auto head = platform_.httpClient->stream(request, handler);
    if (refusedStatus) return unexpected(InstallerError::downloadFailed("HTTP " + std::to_string(*refusedStatus)));
    if (writeError) return unexpected(std::move(*writeError));
    if (!head) return unexpected(InstallerError::fromTransfer(std::move(head).error()));
    if (!file.valid()) {
        // An empty body still makes an (empty) archive file.
        handler.onResponse(*head);
        if (writeError) return unexpected(std::move(*writeError));
    }
    if (!buffer.empty() && !flush()) return unexpected(std::move(*writeError));
    if (digest) {
        auto finished = streamed.finish();
        if (!finished) return unexpected(InstallerError::fileSystem("计算摘要", destination, injectedError()));
        *digest = std::move(*finished);
    }
    onProgress(0.6);
    return {};
}

// ---------------------------------------------------------------------------
// Unpacking

std::optional<fs::path> AtomicInstaller::findAppBundle(const fs::path& folder, const std::string& preferredName) {
    const auto qualifies = [](const fs::path& path) {
        const std::string name = path.filename().string();
        return !name.empty() && name.front() != '.' && endsWithApp(name) && isRealDirectory(path);
    };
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

InstallerError fromToolFailure(platform::ToolFailure failure) {
    if (failure.startError) return InstallerError::fromProcessStart(std::move(*failure.startError));
    return InstallerError::extractionFailed(std::move(failure.errorText));
}

}  // namespace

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
            struct Detach {
                const platform::DiskImageMounter& mounter;
                const fs::path& mountPoint;
                ~Detach() { mounter.detach(mountPoint); }
            } detach{*platform_.diskImageMounter, mountPoint};
            auto found = findAppBundle(mountPoint, expectedBundleName);
            if (!found) return unexpected(InstallerError::appBundleNotFound());
            const fs::path copy = into / found->filename();
            if (std::error_code copied = copyItem(*found, copy)) {
                return unexpected(InstallerError::fileSystem("复制", *found, copied));
            }
            return copy;
        }
        case ArchiveType::zip: {
            if (auto extracted = platform_.archiveExtractor->extractZip(archive, into); !extracted) {
                return unexpected(fromToolFailure(extracted.error()));
            }
            auto found = findAppBundle(into, expectedBundleName);
            if (!found) return unexpected(InstallerError::appBundleNotFound());
            return *found;
        }
        case ArchiveType::app: {
            const fs::path copy = into / archive.filename();
            if (std::error_code copied = copyItem(archive, copy)) {
                return unexpected(InstallerError::fileSystem("复制", archive, copied));
            }
            return copy;
        }
    }
    return unexpected(InstallerError::appBundleNotFound());
}

// ---------------------------------------------------------------------------
// Remote install

Expected<InstallOutcome, InstallerError> AtomicInstaller::installFromRemote(const ManagedTool& tool,
                                                                           const ReleaseChannelInfo& release,
                                                                           int maxBackups, bool preferUserApplications,
                                                                           bool verifySignature,
                                                                           const InstallProgressHandler& progress) const {
    const std::string toolName = tool.displayNameZh();
    const auto report = [&](TaskPhase phase, double fraction, std::string message) {
        if (progress) progress(ToolTaskProgress{tool.id, toolName, phase, fraction, std::move(message), {}});
    };

    if (auto ensured = store_.ensureDirectories(); !ensured) return unexpected(InstallerError::fromStore(ensured.error()));
    recoverInterruptedInstalls();

    const std::string& address = release.downloadURL;
    const auto parsed = platform::parseURL(address);
    if (!parsed || (parsed->scheme == "file" && !platform::localFilePath(*parsed))) {
        return unexpected(InstallerError::invalidDownloadURL(address));
    }

    // A private staging folder, locked for as long as this install runs.
    fs::path staging;
    std::optional<FolderLock> stagingLock;
    for (int attempt = 0; attempt < 3 && !stagingLock; ++attempt) {
        staging = store_.cacheRootURL() / ("staging-" + text::makeUUIDString());
        if (::mkdir(staging.c_str(), 0700) != 0) {
            return unexpected(InstallerError::fileSystem("创建文件夹", staging, lastError()));
        }
        stagingLock = FolderLock::take(staging, true);
    }
    if (!stagingLock) return unexpected(InstallerError::fileSystem("创建文件夹", staging, lastError()));
    RemoveOnExit removeStaging{staging};

    const std::string version = release.version;
    std::string extension;
    std::string archiveName;
    switch (release.archiveType) {
        case ArchiveType::zip:
            extension = "zip";
            archiveName = pathComponent(tool.id) + "-" + pathComponent(version) + ".zip";
            break;
        case ArchiveType::dmg:
            extension = "dmg";
            archiveName = pathComponent(tool.id) + "-" + pathComponent(version) + ".dmg";
            break;
        case ArchiveType::app: {
            extension = "app";
            const std::string bundleName = tool.appBundleName();
            archiveName = isPlainBundleName(bundleName) ? bundleName : pathComponent(tool.id) + ".app";
            break;
        }
    }
    const fs::path archive = staging / archiveName;

    report(TaskPhase::downloading, 0.05, "正在下载 v" + version + "…");
    const bool checked = hasDigest(release);
    const bool streamed = parsed->scheme != "file";
    std::string streamedDigest;
    auto downloaded = downloadFile(address, archive, checked, checked && streamed ? &streamedDigest : nullptr,
                                   [&](double fraction) {
                                       const int percent = text::wholePercent(fraction).value_or(0);
                                       report(TaskPhase::downloading, fraction,
                                              "正在下载 v" + version + "（" + std::to_string(percent) + "%）");
                                   });
    if (!downloaded) return unexpected(downloaded.error());

    if (checked) {
        report(TaskPhase::verifying, 0.65, "正在校验 SHA-256 完整性…");
        std::string actual = std::move(streamedDigest);
        if (!streamed) {
            auto computed = sha256Hex(archive);
            if (!computed) return unexpected(computed.error());
            actual = std::move(*computed);
        }
        const std::string expectedDigest = text::trimmed(*release.sha256);
        if (text::lowercased(actual) != text::lowercased(expectedDigest)) {
            return unexpected(InstallerError::checksumMismatch(expectedDigest, actual));
        }
    }

    std::string upper = extension;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    report(TaskPhase::extracting, 0.75, "正在静默解包 " + upper + "…");

    const fs::path unpackFolder = staging / "extracted";
    std::error_code ec;
    fs::create_directories(unpackFolder, ec);
    if (ec) return unexpected(InstallerError::fileSystem("创建文件夹", unpackFolder, ec));
    auto bundle = extractAppBundle(archive, release.archiveType, tool.appBundleName(), unpackFolder);
    if (!bundle) return unexpected(bundle.error());

    return installBundle(*bundle, tool.bundleId, tool.id, toolName, "升级至 v" + version + " 前备份", maxBackups,
                         preferUserApplications, verifySignature, !checked, true, true, progress, false);
}

// ---------------------------------------------------------------------------
// Bundle installation

Expected<void, InstallerError> AtomicInstaller::verifyCodeSignature(const fs::path& bundle) const {
    if (auto verified = platform_.codeSigning->verify(bundle); !verified) {
        return unexpected(InstallerError::codeSignatureInvalid(text::trimmed(verified.error())));
    }
    return {};
}

Expected<fs::path, InstallerError> AtomicInstaller::resolveInstallDirectory(bool preferUser) const {
    if (!preferUser && platform_.isWritableFolder(systemApplicationsDir_)) return systemApplicationsDir_;
    if (userApplicationsDir_.empty()) return unexpected(InstallerError::targetNotWritable(""));
    std::error_code ec;
    fs::create_directories(userApplicationsDir_, ec);
    if (ec) return unexpected(InstallerError::fileSystem("创建文件夹", userApplicationsDir_, ec));
    if (!platform_.isWritableFolder(userApplicationsDir_)) {
        return unexpected(InstallerError::targetNotWritable(userApplicationsDir_.string()));
    }
    return userApplicationsDir_;
}

bool AtomicInstaller::terminateAppIfRunning(const std::string& bundleId) const {
    const std::string wanted = text::lowercased(bundleId);
    std::vector<std::shared_ptr<platform::RunningApplication>> matching;
    for (auto& app : platform_.workspace->runningApplications()) {
        auto identifier = app->bundleIdentifier();
        if (identifier && text::lowercased(*identifier) == wanted) matching.push_back(app);
    }
    if (matching.empty()) return false;
    for (auto& app : matching) app->terminate();
    const auto deadline = std::chrono::steady_clock::now() + platform_.quitGracePeriod;
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::all_of(matching.begin(), matching.end(), [](const auto& app) { return app->isTerminated(); })) break;
        std::this_thread::sleep_for(kQuitPoll);
    }
    for (auto& app : matching) {
        if (!app->isTerminated()) app->forceTerminate();
    }
    return true;
}

namespace {

struct BundleFacts {
    std::string bundleId;
    std::string version;
    std::optional<std::string> build;
};

std::optional<BundleFacts> readBundle(const AppScanner& scanner, const fs::path& bundle) {
    // An empty running map: only identity and version matter here.
    auto record = scanner.inspectAppBundle(bundle, RunningMap{}, false);
    if (!record) return std::nullopt;
    return BundleFacts{record->bundleId, record->version, record->build};
}

// Version, build and size as read from the bundle that actually went into
// the snapshot: a concurrent install may have replaced the target between
// the first look at it and the swap.
void describeKeptBundle(const AppScanner& scanner, RollbackSnapshot& snapshot) {
    auto facts = readBundle(scanner, snapshot.backupPath);
    snapshot.version = facts ? facts->version : "unknown";
    snapshot.build = facts ? facts->build : std::nullopt;
    snapshot.sizeBytes = AppScanner::directorySize(snapshot.backupPath);
}

}  // namespace

Expected<RollbackSnapshot, InstallerError> AtomicInstaller::moveExistingToBackup(const fs::path& existingAppURL,
                                                                                const std::string& bundleId,
                                                                                const std::string& sourceLabel) const {
    // Prepares the snapshot: its own folder under "Backups" and its record.
    // The move itself is the caller's, so that it can be an exchange.
    AppScanner scanner(std::vector<fs::path>{}, platform_.workspace);
    auto facts = readBundle(scanner, existingAppURL);
    const std::string version = facts ? facts->version : "unknown";

    const Timestamp now = currentTimestamp();
    const fs::path owner = store_.backupsRootURL() / pathComponent(bundleId);
    std::error_code ec;
    fs::create_directories(owner, ec);
    if (ec || !isRealDirectory(owner)) {
        return unexpected(InstallerError::fileSystem("创建文件夹", owner, ec ? ec : std::make_error_code(std::errc::not_a_directory)));
    }
    const std::string base = pathComponent(version) + "-" + snapshotStamp(now);
    fs::path folder = owner / base;
    for (int n = 2; ::mkdir(folder.c_str(), 0755) != 0; ++n) {
        if (errno != EEXIST || n > 1000) return unexpected(InstallerError::fileSystem("创建文件夹", folder, lastError()));
        folder = owner / (base + "-" + std::to_string(n));
    }

    RollbackSnapshot snapshot;
    snapshot.id = text::makeUUIDString();
    snapshot.bundleId = bundleId;
    snapshot.appBundleName = existingAppURL.filename().string();
    snapshot.version = version;
    if (facts) snapshot.build = facts->build;
    snapshot.createdAt = now;
    snapshot.backupPath = (folder / existingAppURL.filename()).string();
    snapshot.sourceLabel = sourceLabel;
    return snapshot;
}

namespace {

// The snapshot folder of a kept bundle, when the bundle lies exactly at
// Backups/<bundle id>/<snapshot>/<name> through real folders; nullopt for any
// other path, which the installer then never deletes or restores from.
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
    if (components.size() != root.size() + 3) return std::nullopt;
    if (!std::equal(root.begin(), root.end(), components.begin())) return std::nullopt;
    for (std::size_t i = root.size(); i < components.size(); ++i) {
        const std::string& c = components[i];
        if (c.empty() || c == "." || c == "..") return std::nullopt;
    }
    const fs::path owner = backupsRoot / components[root.size()];
    const fs::path folder = owner / components[root.size() + 1];
    if (!isRealDirectory(owner) || !isRealDirectory(folder)) return std::nullopt;
    return folder;
}

}  // namespace

Expected<void, InstallerError> AtomicInstaller::recordBackupSnapshot(const RollbackSnapshot& snapshot,
                                                                     int maxPerTool) const {
    std::optional<InstallerError> failure;
    std::vector<fs::path> pruned;
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        BackupIndex index = store_.loadBackupIndex();
        // A recovery may record a snapshot a second time.
        std::erase_if(index.snapshots, [&](const RollbackSnapshot& s) { return s.id == snapshot.id; });
        index.snapshots.insert(index.snapshots.begin(), snapshot);
        const std::string key = text::lowercased(snapshot.bundleId);
        const std::size_t limit = static_cast<std::size_t>(std::max(maxPerTool, 1));
        std::set<std::string> prunedIds;
        std::vector<std::string> prunedPaths;
        std::size_t seen = 0;
        for (const auto& s : index.snapshots) {
            if (text::lowercased(s.bundleId) != key) continue;
            if (++seen > limit) {
                prunedIds.insert(s.id);
                prunedPaths.push_back(s.backupPath);
            }
        }
        std::erase_if(index.snapshots, [&](const RollbackSnapshot& s) { return prunedIds.count(s.id) > 0; });
        if (injectedFailure(InstallerStep::indexWrite)) {
            failure = InstallerError::fromStore(
                StoreError{StoreError::Kind::fileSystem, store_.backupIndexURL(), "写入", injectedError(), {}});
            return;
        }
        if (auto written = store_.writeJSONAtomically(index, store_.backupIndexURL()); !written) {
            failure = InstallerError::fromStore(written.error());
            return;
        }
        // Only once the index no longer names them, so a failed write never
        // leaves entries without their bundles.
        for (const auto& p : prunedPaths) {
            if (auto folder = snapshotFolderOf(store_.backupsRootURL(), p)) pruned.push_back(*folder);
        }
    });
    for (const auto& folder : pruned) removeItem(folder);
    if (failure) return unexpected(std::move(*failure));
    return {};
}

Expected<InstallOutcome, InstallerError> AtomicInstaller::installAppBundle(
    const fs::path& from, const std::optional<std::string>& expectedBundleId, const std::string& toolId,
    const std::string& toolName, const std::string& sourceLabel, int maxBackups, bool preferUserApplications,
    bool verifySignature, bool terminateRunning, bool relaunchIfWasRunning, const InstallProgressHandler& progress) const {
    return installBundle(from, expectedBundleId, toolId, toolName, sourceLabel, maxBackups, preferUserApplications,
                         verifySignature, false, terminateRunning, relaunchIfWasRunning, progress, true);
}

Expected<InstallOutcome, InstallerError> AtomicInstaller::installBundle(
    const fs::path& fromArgument, const std::optional<std::string>& expectedBundleId, const std::string& toolId,
    const std::string& toolName, const std::string& sourceLabel, int maxBackups, bool preferUserApplications,
    bool verifySignature, bool requireSignatureData, bool terminateRunning, bool relaunchIfWasRunning,
    const InstallProgressHandler& progress, bool recoverFirst) const {
    const auto report = [&](TaskPhase phase, double fraction, std::string message) {
        if (progress) progress(ToolTaskProgress{toolId, toolName, phase, fraction, std::move(message), {}});
    };

    // 1. Data folders, and whatever an earlier run left half-done.
    if (auto ensured = store_.ensureDirectories(); !ensured) return unexpected(InstallerError::fromStore(ensured.error()));
    if (recoverFirst) recoverInterruptedInstalls();

    // 2. The incoming bundle. "Foo.app/" names the same folder as "Foo.app".
    fs::path from = fromArgument.has_filename() ? fromArgument : fromArgument.parent_path();
    const std::string bundleName = from.filename().string();
    std::error_code ec;
    // A link to a bundle installs the bundle it names, not the link.
    if (fs::is_symlink(from, ec)) from = fs::canonical(from, ec);
    if (!endsWithApp(bundleName) || !fs::is_directory(from, ec)) return unexpected(InstallerError::appBundleNotFound());
    AppScanner scanner(std::vector<fs::path>{}, platform_.workspace);
    auto incoming = readBundle(scanner, from);
    if (!incoming) return unexpected(InstallerError::appBundleNotFound());

    // 3. Identity.
    if (expectedBundleId && !expectedBundleId->empty() &&
        text::lowercased(*expectedBundleId) != text::lowercased(incoming->bundleId)) {
        return unexpected(InstallerError::bundleIdMismatch(*expectedBundleId, incoming->bundleId));
    }

    // 4. Signature; a download no digest covers must at least be signed.
    if (verifySignature) {
        report(TaskPhase::verifying, 0.82, "正在验证应用签名完整性…");
        if (auto verified = verifyCodeSignature(from); !verified) return unexpected(verified.error());
    }
    if (requireSignatureData) {
        if (platform_.codeSigning->inspect(from).state == CodeSignState::unsigned_) {
            return unexpected(InstallerError::codeSignatureInvalid(kUnsignedReason));
        }
    }

    // 5, 6. Where it goes.
    auto folder = resolveInstallDirectory(preferUserApplications);
    if (!folder) return unexpected(folder.error());
    const fs::path target = *folder / bundleName;

    // 8 (before 7, so a failed copy leaves a running app running). The journal
    // comes first: from here on a killed run can be found again.
    std::string uuid;
    std::optional<installer::InstallJournal> journal;
    for (int attempt = 0; attempt < 3 && !journal; ++attempt) {
        uuid = text::makeUUIDString();
        auto created = installer::InstallJournal::create(store_.cacheRootURL(), uuid);
        if (created) {
            journal.emplace(std::move(*created));
        } else if (created.error() != std::errc::no_such_file_or_directory) {
            return unexpected(InstallerError::fileSystem("创建", store_.cacheRootURL(), created.error()));
        }
    }
    if (!journal) return unexpected(InstallerError::fileSystem("创建", store_.cacheRootURL(), injectedError()));
    const fs::path stage = *folder / ("." + bundleName + ".stage-" + uuid);
    const fs::path doomed = fs::path(stage.string() + ".old");
    installer::JournalEntry entry{stage.string(), target.string(), {}, {}, {}, {}};
    if (std::error_code written = journal->append(entry)) {
        journal->discard();
        return unexpected(InstallerError::fileSystem("写入", journal->path(), written));
    }
    // On every exit from here: no stage copy stays behind; the journal goes
    // unless it is needed to finish later.
    RemoveOnExit removeStage{stage};
    bool keepJournal = false;
    struct JournalGuard {
        installer::InstallJournal& journal;
        bool& keep;
        ~JournalGuard() {
            if (keep) {
                journal.release();
            } else {
                journal.discard();
            }
        }
    } journalGuard{*journal, keepJournal};

    std::error_code copied = injectedFailure(InstallerStep::stageCopy) ? injectedError() : copyItem(from, stage);
    if (copied) return unexpected(InstallerError::fileSystem("复制", from, copied));

    // 7. Quit the running app.
    const bool wasRunning = terminateRunning && terminateAppIfRunning(incoming->bundleId);

    std::optional<RollbackSnapshot> snapshot;
    std::optional<fs::path> snapshotFolder;
    if (itemExists(target)) {
        // 9. The old bundle goes to "Backups".
        report(TaskPhase::backingUp, 0.88, "正在备份当前版本以便随时回滚…");
        auto prepared = moveExistingToBackup(target, incoming->bundleId, sourceLabel);
        if (!prepared) return unexpected(prepared.error());
        snapshot = std::move(*prepared);
        snapshotFolder = fs::path(snapshot->backupPath).parent_path();
        RemoveOnExit removeSnapshotFolder{*snapshotFolder};

        installer::flushFileSystem(stage);
        const auto identity = identityOf(stage);
        entry.stageDevice = identity ? identity->device : 0;
        entry.stageInode = identity ? identity->inode : 0;
        entry.snapshot = snapshot;
        entry.maxBackups = maxBackups;
        if (std::error_code written = journal->append(entry)) {
            return unexpected(InstallerError::fileSystem("写入", journal->path(), written));
        }

        const fs::path backupPath = snapshot->backupPath;
        bool unsupported = injectedFailure(InstallerStep::exchange);
        std::error_code swapped;
        if (!unsupported) {
            swapped = injectedFailure(InstallerStep::replace) ? injectedError()
                                                              : installer::exchangeItems(stage, target, unsupported);
        }
        if (unsupported) {
            // No atomic exchange here: the old bundle moves out first, then the copy moves in.
            std::error_code moved = injectedFailure(InstallerStep::backupMove)
                                        ? injectedError()
                                        : installer::moveItem(target, backupPath, doomed);
            if (moved) return unexpected(InstallerError::fileSystem("移动", target, moved));
            report(TaskPhase::installing, 0.94, "正在原子替换 " + bundleName + "…");
            std::error_code renamed =
                injectedFailure(InstallerStep::replace) ? injectedError() : installer::renameNoReplace(stage, target);
            if (renamed) {
                if (itemExists(backupPath) && !itemExists(target)) {
                    (void)installer::moveItem(backupPath, target, fs::path(backupPath.string() + ".old"));
                }
                if (itemExists(backupPath)) {
                    // It could not go back: keep it as a recorded snapshot rather than lose it.
                    removeSnapshotFolder.armed = false;
                    describeKeptBundle(scanner, *snapshot);
                    (void)recordBackupSnapshot(*snapshot, maxBackups);
                }
                return unexpected(InstallerError::fileSystem("重命名", stage, renamed));
            }
        } else if (!swapped) {
            // The new bundle is in place; the old one now sits under the stage name.
            installer::syncFolder(*folder);
            std::error_code moved = injectedFailure(InstallerStep::backupMove)
                                        ? injectedError()
                                        : installer::moveItem(stage, backupPath, doomed);
            if (moved) {
                bool ignored = false;
                if (installer::exchangeItems(stage, target, ignored)) {
                    // Neither order holds now; the journal lets the next run finish the move.
                    removeStage.armed = false;
                    removeSnapshotFolder.armed = false;
                    keepJournal = true;
                }
                return unexpected(InstallerError::fileSystem("移动", target, moved));
            }
            report(TaskPhase::installing, 0.94, "正在原子替换 " + bundleName + "…");
        } else {
            // The exchange is the rename, so its failure follows the replacement report.
            report(TaskPhase::installing, 0.94, "正在原子替换 " + bundleName + "…");
            return unexpected(InstallerError::fileSystem("重命名", stage, swapped));
        }
        removeSnapshotFolder.armed = false;
        installer::syncFolder(*folder);
        installer::syncFolder(*snapshotFolder);
        snapshot->createdAt = currentTimestamp();
        describeKeptBundle(scanner, *snapshot);
    } else {
        // 10, 11. Nothing to replace: one rename.
        report(TaskPhase::installing, 0.94, "正在原子替换 " + bundleName + "…");
        installer::flushFileSystem(stage);
        std::error_code renamed =
            injectedFailure(InstallerStep::replace) ? injectedError() : installer::renameNoReplace(stage, target);
        if (renamed) return unexpected(InstallerError::fileSystem("重命名", stage, renamed));
        installer::syncFolder(*folder);
    }

    // 12. The index gains the snapshot; if that fails the journal stays, so
    // the next run records it.
    if (snapshot) {
        if (auto recorded = recordBackupSnapshot(*snapshot, maxBackups); !recorded) {
            keepJournal = true;
            return unexpected(recorded.error());
        }
    }

    // 13. Reopen in the background.
    bool relaunched = false;
    if (wasRunning && relaunchIfWasRunning) {
        reopenInBackground(target);
        relaunched = true;
    }

    // 14.
    report(TaskPhase::completed, 1.0, "已安装 v" + incoming->version);
    return InstallOutcome{target, incoming->version, snapshot, relaunched};
}

// ---------------------------------------------------------------------------
// Rollback, uninstall, backups

Expected<InstallOutcome, InstallerError> AtomicInstaller::rollback(const std::string& snapshotId, int maxBackups,
                                                                  bool preferUserApplications,
                                                                  const InstallProgressHandler& progress) const {
    if (auto ensured = store_.ensureDirectories(); !ensured) return unexpected(InstallerError::fromStore(ensured.error()));
    recoverInterruptedInstalls();
    const BackupIndex index = store_.loadBackupIndex();
    auto found = std::find_if(index.snapshots.begin(), index.snapshots.end(),
                              [&](const RollbackSnapshot& s) { return s.id == snapshotId; });
    if (found == index.snapshots.end()) return unexpected(InstallerError::backupNotFound(snapshotId));
    const RollbackSnapshot snapshot = *found;
    // Only a bundle that really lies in its snapshot folder is restored.
    if (!snapshotFolderOf(store_.backupsRootURL(), snapshot.backupPath) || !itemExists(snapshot.backupPath)) {
        return unexpected(InstallerError::backupNotFound(snapshot.version));
    }
    if (progress) {
        progress(ToolTaskProgress{snapshot.bundleId, snapshot.appBundleName, TaskPhase::rollingBack, 0.4,
                                  "正在回滚至 v" + snapshot.version + "…", {}});
    }
    return installBundle(snapshot.backupPath, snapshot.bundleId, snapshot.bundleId, snapshot.appBundleName,
                         "回滚至 v" + snapshot.version + " 前自动备份", maxBackups, preferUserApplications, false, false,
                         true, true, progress, false);
}

Expected<void, InstallerError> AtomicInstaller::uninstall(const std::string& bundleId, const fs::path& installedURL,
                                                          bool purgeBackups) const {
    terminateAppIfRunning(bundleId);
    if (itemExists(installedURL)) {
        if (auto trashed = platform_.trash->trashItem(installedURL); !trashed) {
            return unexpected(InstallerError::fromTrash(trashed.error()));
        }
    }
    if (purgeBackups) return clearBackups(bundleId);
    return {};
}

Expected<void, InstallerError> AtomicInstaller::clearBackups(const std::optional<std::string>& forBundleId) const {
    std::optional<InstallerError> failure;
    std::vector<fs::path> removable;
    store_.withDocumentLock(store_.backupIndexURL(), [&] {
        BackupIndex index = store_.loadBackupIndex();
        std::vector<RollbackSnapshot> targets;
        std::vector<RollbackSnapshot> kept;
        const std::optional<std::string> key = forBundleId ? std::optional(text::lowercased(*forBundleId)) : std::nullopt;
        for (auto& s : index.snapshots) {
            if (!key || text::lowercased(s.bundleId) == *key) {
                targets.push_back(std::move(s));
            } else {
                kept.push_back(std::move(s));
            }
        }
        index.snapshots = std::move(kept);
        if (auto written = store_.writeJSONAtomically(index, store_.backupIndexURL()); !written) {
            failure = InstallerError::fromStore(written.error());
            return;
        }
        for (const auto& s : targets) {
            if (auto folder = snapshotFolderOf(store_.backupsRootURL(), s.backupPath)) removable.push_back(*folder);
        }
    });
    for (const auto& folder : removable) removeItem(folder);
    if (failure) return unexpected(std::move(*failure));
    return {};
}

std::int64_t AtomicInstaller::totalBackupBytes() const {
    std::int64_t total = 0;
    for (const auto& s : store_.loadBackupIndex().snapshots) {
        if (s.sizeBytes > 0 && total > INT64_MAX - s.sizeBytes) return INT64_MAX;
        total += s.sizeBytes;
    }
    return total;
}

// ---------------------------------------------------------------------------
// Recovery

void AtomicInstaller::recoverInterruptedInstalls() const {
    const fs::path cache = store_.cacheRootURL();
    std::error_code ec;
    std::vector<fs::path> journals;
    std::vector<fs::path> stagings;
    for (fs::directory_iterator it(cache, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (installer::InstallJournal::isJournalName(name)) journals.push_back(it->path());
        if (name.starts_with("staging-")) stagings.push_back(it->path());
    }

    // Staging folders no live install holds.
    for (const auto& staging : stagings) {
        auto lock = FolderLock::take(staging, false);
        if (!lock) continue;
        const fs::path unpack = staging / "extracted";
        for (fs::directory_iterator it(unpack, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().starts_with("mnt-")) {
                platform_.diskImageMounter->detach(it->path());
            }
        }
        ec.clear();
        removeItem(staging);
    }

    for (const auto& file : journals) {
        auto journal = installer::InstallJournal::claim(file);
        if (!journal) continue;
        const auto entries = journal->entries();
        if (entries.empty()) {
            journal->discard();
            continue;
        }
        const installer::JournalEntry& last = entries.back();
        const fs::path stage = last.stagePath;
        const fs::path target = last.targetPath;
        const fs::path doomed = fs::path(stage.string() + ".old");
        // Only names this installer makes are ever touched.
        const fs::path folder = target.parent_path();
        if (stage.filename().string().find(".stage-") == std::string::npos || stage.parent_path() != folder) {
            journal->discard();
            continue;
        }
        // An installer over other application folders finishes its own.
        if (folder != systemApplicationsDir_ && folder != userApplicationsDir_) {
            journal->release();
            continue;
        }
        if (!last.snapshot || !last.stageInode) {
            // Killed while copying: no move had happened yet.
            removeItem(stage);
            journal->discard();
            continue;
        }
        RollbackSnapshot snapshot = *last.snapshot;
        const fs::path backupPath = snapshot.backupPath;
        const auto snapshotFolder = snapshotFolderOf(store_.backupsRootURL(), snapshot.backupPath);
        if (!snapshotFolder) {
            journal->discard();
            continue;
        }
        // A cross-device copy that never reached its real name.
        for (fs::directory_iterator it(*snapshotFolder, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().find(".partial-") != std::string::npos) removeItem(it->path());
        }
        ec.clear();
        const auto atTarget = identityOf(target);
        const bool newInPlace = atTarget && atTarget->inode == *last.stageInode &&
                                atTarget->device == last.stageDevice.value_or(atTarget->device);
        bool record = false;
        bool ok = true;
        if (newInPlace) {
            if (itemExists(backupPath)) {
                removeItem(stage);
                record = true;
            } else if (itemExists(stage)) {
                ok = !installer::moveItem(stage, backupPath, doomed);
                record = ok;
            } else {
                removeItem(*snapshotFolder);
            }
        } else if (atTarget) {
            // The swap never happened: the old bundle is still in place. A
            // complete copy of it in "Backups" is kept as a snapshot all the
            // same (it may be the only one, had another install taken the
            // target meanwhile).
            removeItem(stage);
            if (itemExists(backupPath)) {
                record = true;
            } else {
                removeItem(*snapshotFolder);
            }
        } else if (itemExists(stage)) {
            // The old bundle had moved out; the complete copy moves in.
            ok = !installer::renameNoReplace(stage, target);
            record = ok && itemExists(backupPath);
        } else if (itemExists(backupPath)) {
            ok = !installer::moveItem(backupPath, target, fs::path(backupPath.string() + ".old"));
            if (ok) removeItem(*snapshotFolder);
        }
        removeItem(doomed);
        if (!ok) {
            journal->release();
            continue;
        }
        if (record) {
            AppScanner scanner(std::vector<fs::path>{}, platform_.workspace);
            describeKeptBundle(scanner, snapshot);
            if (!recordBackupSnapshot(snapshot, static_cast<int>(last.maxBackups.value_or(1)))) {
                journal->release();
                continue;
            }
        }
        journal->discard();
    }
}

}  // namespace orvane
