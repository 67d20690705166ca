#include <sys/stat.h>

#include <QFileSystemWatcher>
#include <filesystem>

#include "app/app/tools_hub_store_internal.hpp"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

const QString kUnusablePreferences = QStringLiteral("偏好设置文件无法使用，本次按默认设置运行（文件未作改动）：");

// What a path and, through links, its target look like: a change of any of
// these is a change of the file (an atomic replace changes the inode, an
// edit in place the time or size, a retargeted link the link itself).
std::vector<std::int64_t> stampOf(const fs::path& path) {
    std::vector<std::int64_t> stamp;
    struct stat st {};
    for (bool follow : {false, true}) {
        const int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
        if (rc != 0) {
            stamp.push_back(-1);
            continue;
        }
        stamp.insert(stamp.end(), {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
                                   static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                   static_cast<std::int64_t>(st.st_mtim.tv_nsec)});
    }
    return stamp;
}

// The folder to watch for `path` appearing: its own, or the nearest one that exists.
QString existingFolderOf(const fs::path& path) {
    std::error_code ec;
    fs::path folder = path.parent_path();
    while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path()) {
        folder = folder.parent_path();
    }
    return QString::fromStdString(folder.string());
}

}  // namespace

AppPreferences ToolsHubStore::readPreferences() {
    AppPreferences loaded = engine_->loadPreferences();
    if (!engine_->preferencesFileExists() && !loaded.workspacePaths.empty()) loaded.developerModeEnabled = true;
    const auto problem = engine_->preferencesProblem();
    preferencesNotice_ = problem ? std::optional<QString>(kUnusablePreferences + q(*problem)) : std::nullopt;
    return loaded;
}

std::optional<QString> ToolsHubStore::bannerMessage() const {
    if (bannerMessage_) return bannerMessage_;
    return preferencesNotice_;
}

bool ToolsHubStore::bannerIsError() const {
    if (!bannerMessage_ && preferencesNotice_) return true;
    return bannerIsError_;
}

ToolsHubStore::BannerState ToolsHubStore::bannerState() const {
    return {bannerMessage(), bannerIsError(), bannerIsNotice()};
}

void ToolsHubStore::emitBannerChanges(const BannerState& before) {
    if (bannerIsNotice() != before.isNotice) emit bannerIsNoticeChanged();
    if (bannerMessage() != before.message) emit bannerMessageChanged();
    if (bannerIsError() != before.isError) emit bannerIsErrorChanged();
}

void ToolsHubStore::startWatchingPreferences() {
    const fs::path url = engine_->preferencesURL();
    if (url.empty()) return;
    preferencesStamp_ = stampOf(url);
    preferencesWatcher_ = new QFileSystemWatcher(this);
    preferencesReload_.setSingleShot(true);
    preferencesReload_.setInterval(kPreferencesReloadDelay);
    connect(&preferencesReload_, &QTimer::timeout, this, &ToolsHubStore::reloadPreferences);
    connect(preferencesWatcher_, &QFileSystemWatcher::fileChanged, this, &ToolsHubStore::preferencesPathChanged);
    connect(preferencesWatcher_, &QFileSystemWatcher::directoryChanged, this, &ToolsHubStore::preferencesPathChanged);
    watchPreferences();
}

void ToolsHubStore::watchPreferences() {
    // The file itself, and its folder because a replace by rename or a new
    // file is seen only there; for a link also its target's folder.
    const fs::path url = engine_->preferencesURL();
    QStringList wanted{existingFolderOf(url)};
    std::error_code ec;
    if (fs::exists(url, ec)) wanted << QString::fromStdString(url.string());
    const fs::path target = fs::weakly_canonical(url, ec);
    if (!ec && fs::is_symlink(fs::symlink_status(url, ec))) wanted << existingFolderOf(target);
    wanted.removeDuplicates();

    const QStringList watched = preferencesWatcher_->files() + preferencesWatcher_->directories();
    QStringList stale;
    for (const QString& path : watched) {
        if (!wanted.contains(path)) stale << path;
    }
    if (!stale.isEmpty()) preferencesWatcher_->removePaths(stale);
    QStringList fresh;
    for (const QString& path : wanted) {
        if (!watched.contains(path)) fresh << path;
    }
    if (!fresh.isEmpty()) preferencesWatcher_->addPaths(fresh);
}

void ToolsHubStore::preferencesPathChanged() {
    // A path drops out of the watch when its file is replaced.
    watchPreferences();
    // The folder also changes for the other documents and our own writes.
    if (stampOf(engine_->preferencesURL()) != preferencesStamp_) preferencesReload_.start();
}

void ToolsHubStore::reloadPreferences() {
    if (preferencesWatcher_) preferencesStamp_ = stampOf(engine_->preferencesURL());
    const BannerState banner = bannerState();
    const AppPreferences before = preferences_;
    AppPreferences loaded = readPreferences();
    emitBannerChanges(banner);
    setPreferences(loaded);
    const AppPreferences& now = preferences_;
    // The follow-ups a change in the settings window would start.
    if (before.autoCheckUpdates != now.autoCheckUpdates || before.checkIntervalHours != now.checkIntervalHours) {
        restartUpdateScheduler();
    }
    if (before.idleAutoQuitEnabled != now.idleAutoQuitEnabled ||
        before.idleAutoQuitDefaultMinutes != now.idleAutoQuitDefaultMinutes ||
        before.toolIdleAutoQuitMinutes != now.toolIdleAutoQuitMinutes) {
        setIdleClockTick(this->now());
    }
    if (before.sources != now.sources || before.developerModeEnabled != now.developerModeEnabled ||
        before.workspacePaths != now.workspacePaths || before.pinnedToolIds != now.pinnedToolIds ||
        before.toolChannels != now.toolChannels ||
        before.enableGitHubReleaseFallback != now.enableGitHubReleaseFallback) {
        refreshFollowUp();
    }
}

void ToolsHubStore::preferencesSaved() {
    // Our own write is no change from outside.
    if (preferencesWatcher_) preferencesStamp_ = stampOf(engine_->preferencesURL());
    if (!preferencesNotice_) return;
    const BannerState before = bannerState();
    preferencesNotice_.reset();
    emitBannerChanges(before);
}

}  // namespace orvane::app
