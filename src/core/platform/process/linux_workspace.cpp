#include "core/platform/process/linux_workspace.hpp"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "core/base/system_error_text.hpp"
#include "core/platform/file_reading.hpp"
#include "core/platform/process/detached_launch.hpp"
#include "core/platform/process/file_manager_reveal.hpp"
#include "core/platform/process/x11_window_activation.hpp"
#include "core/platform/property_list.hpp"
#include "core/platform/unique_fd.hpp"

namespace orvane::platform {

namespace {

constexpr std::size_t kMaxProcFileBytes = 256 * 1024;

// Through syscall(): glibc 2.36's <sys/pidfd.h> lacks C linkage for C++.
int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// The null siginfo makes the kernel fill in the sender's details as it does for kill().
int sendSignalThroughPidfd(int pidfd, int signal) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

std::string procPath(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

std::optional<std::string> executableOf(pid_t pid) {
    char target[PATH_MAX];
    ssize_t length = ::readlink(procPath(pid, "exe").c_str(), target, sizeof target);
    // readlink neither terminates the text nor reports truncation, so a result that fills the
    // whole buffer is treated as cut off and refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return std::nullopt;
    std::string path(target, static_cast<std::size_t>(length));
    // The kernel marks a replaced or removed executable this way; the bundle is
    // still where it ran from.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && std::string_view(path).substr(path.size() - deleted.size()) == deleted) {
        path.resize(path.size() - deleted.size());
    }
    return path;
}

struct ProcessStatus {
    uid_t realUid = 0;
    char state = '?';
};

// Scans the file line by line for the two fields needed. Without a Uid line there is no result, as
// ownership could not be checked; without a State line the state stays '?', which callers take as
// alive.
std::optional<ProcessStatus> statusOf(pid_t pid) {
    auto text = readRegularFile(procPath(pid, "status"), kMaxProcFileBytes);
    if (!text) return std::nullopt;
    ProcessStatus status;
    bool haveUid = false;
    std::string_view rest(*text);
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.substr(0, 6) == "State:") {
            std::size_t at = line.find_first_not_of(" \t", 6);
            if (at != std::string_view::npos) status.state = line[at];
        } else if (line.substr(0, 4) == "Uid:") {
            std::string field(line.substr(4));
            char* parsedEnd = nullptr;
            // The real uid is the first of several numbers: for "Uid:", tab, 1000, tab, 1001,
            // strtoul skips the leading tab and stops at the next one, giving 1000.
            unsigned long uid = std::strtoul(field.c_str(), &parsedEnd, 10);
            if (parsedEnd != field.c_str()) {
                status.realUid = static_cast<uid_t>(uid);
                haveUid = true;
            }
        }
    }
    if (!haveUid) return std::nullopt;
    return status;
}

// Field 22 of /proc/<pid>/stat: with the pid it names one process for good.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    auto text = readRegularFile(procPath(pid, "stat"), kMaxProcFileBytes);
    if (!text) return std::nullopt;
    // The second field is the command name in parentheses, which may itself hold spaces and
    // parentheses. Searching from the end finds the true close: in "42 (a) b) S 1" the fields
    // counted start at S.
    std::size_t close = text->rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::string_view rest = std::string_view(*text).substr(close + 1);
    // Fields from 3 (state) on, separated by single spaces.
    int field = 2;
    std::size_t at = 0;
    while (at < rest.size()) {
        while (at < rest.size() && rest[at] == ' ') ++at;
        std::size_t end = rest.find(' ', at);
        if (end == std::string_view::npos) end = rest.size();
        // The first token after the name takes the count from 2 to 3, so field 22 is the twentieth
        // token read.
        ++field;
        if (field == 22) {
            std::string token(rest.substr(at, end - at));
            char* parsedEnd = nullptr;
            unsigned long long value = std::strtoull(token.c_str(), &parsedEnd, 10);
            if (parsedEnd == token.c_str()) return std::nullopt;
            return value;
        }
        at = end;
    }
    return std::nullopt;
}

// A pidfd becomes readable when its process exits. The zero timeout makes this a probe that does
// not wait; if poll itself fails, the process is reported as not exited.
bool pidfdHasExited(int pidfd) {
    pollfd probe{pidfd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&probe, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && (probe.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// One process as found by a scan. The identifier and bundle path are fixed at that moment, while
// isTerminated() and the signals ask the kernel afresh. The pidfd, when there is one, ties the
// object to that process even after its number is reused; the start time serves only the check
// made without it.
class LinuxRunningApplication final : public RunningApplication {
public:
    LinuxRunningApplication(pid_t pid, std::optional<std::string> bundleIdentifier, std::filesystem::path bundle,
                            UniqueFd pidfd, std::optional<unsigned long long> startTime)
        : pid_(pid),
          bundleIdentifier_(std::move(bundleIdentifier)),
          bundle_(std::move(bundle)),
          pidfd_(std::move(pidfd)),
          startTime_(startTime) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleIdentifier_; }
    std::filesystem::path bundleURL() const override { return bundle_; }

    bool isTerminated() const override {
        if (pidfd_.valid()) return pidfdHasExited(pidfd_.get());
        // Without a pidfd: the same pid with the same start time is the same process.
        auto status = statusOf(pid_);
        // A zombie has finished and merely waits for its parent to collect it, so it counts as
        // terminated although /proc still lists it.
        if (!status || status->state == 'Z' || status->state == 'X') return true;
        // With no start time recorded, a reused id could not be told apart, so the process is
        // reported as gone.
        return !startTime_ || startTimeOf(pid_) != startTime_;
    }

    bool terminate() override { return sendSignal(SIGTERM); }
    bool forceTerminate() override { return sendSignal(SIGKILL); }

private:
    // Signalling a zombie can succeed without any effect, so an exited process is ruled out first
    // and the caller gets false.
    bool sendSignal(int signal) const {
        // kill() by number could hit a process that took over the id.
        if (!pidfd_.valid() || pidfdHasExited(pidfd_.get())) return false;
        return sendSignalThroughPidfd(pidfd_.get(), signal) == 0;
    }

    pid_t pid_;
    std::optional<std::string> bundleIdentifier_;
    std::filesystem::path bundle_;
    UniqueFd pidfd_;
    std::optional<unsigned long long> startTime_;
};

std::vector<pid_t> listProcessIds() {
    std::vector<pid_t> pids;
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return pids;
    while (dirent* entry = ::readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name.empty() || name.size() > 10 ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        unsigned long long value = std::strtoull(entry->d_name, nullptr, 10);
        if (value > 0 && value <= INT32_MAX) pids.push_back(static_cast<pid_t>(value));
    }
    ::closedir(folder);
    std::sort(pids.begin(), pids.end());
    return pids;
}

// A missing and an empty identifier both become nullopt; the process is still listed, only without
// an identifier.
std::optional<std::string> bundleIdentifierOf(const std::filesystem::path& bundle) {
    auto info = readPropertyListFile(bundle / "Contents" / "Info.plist");
    if (!info) return std::nullopt;
    const std::string* identifier = info->text("CFBundleIdentifier");
    if (identifier == nullptr || identifier->empty()) return std::nullopt;
    return *identifier;
}

// The executable's name comes from an untrusted Info.plist: one plain file
// name inside Contents/MacOS, never a path out of the bundle.
bool isPlainFileName(const std::string& name) {
    // An embedded null would end the path early once it is passed on as a C string, so the file
    // used would differ from the name checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Between looking for a running copy and starting one, another open in this
// process must not do the same.
std::mutex& launchMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

// Works on the text of the path alone, climbing one folder at a time:
// /opt/Foo.app/Contents/MacOS/Foo gives /opt/Foo.app. A folder named just ".app" is refused,
// because std::filesystem sees no extension in it.
std::optional<std::filesystem::path> bundleOfExecutable(const std::filesystem::path& executable) {
    if (executable.filename().empty()) return std::nullopt;
    std::filesystem::path macOS = executable.parent_path();
    if (macOS.filename() != "MacOS") return std::nullopt;
    std::filesystem::path contents = macOS.parent_path();
    if (contents.filename() != "Contents") return std::nullopt;
    std::filesystem::path bundle = contents.parent_path();
    std::string extension = bundle.extension().string();
    // Changes only ASCII letters, so the locale has no say: ".APP" and ".App" both match.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    if (extension != ".app") return std::nullopt;
    return bundle;
}

std::vector<std::shared_ptr<RunningApplication>> LinuxWorkspace::runningApplications() const {
    const uid_t me = ::getuid();
    std::vector<std::shared_ptr<RunningApplication>> result;
    std::map<std::filesystem::path, std::optional<std::string>> identifiers;
    for (pid_t pid : listProcessIds()) {
        // Cheap filter first: most processes are no app, or not ours to read.
        auto executable = executableOf(pid);
        if (!executable) continue;
        auto bundle = bundleOfExecutable(*executable);
        if (!bundle) continue;

        // Take the pidfd before verifying, so that what is read below is known
        // to belong to the process the pidfd refers to.
        UniqueFd pidfd(openPidfd(pid));
        if (!pidfd.valid() && errno == ESRCH) continue;
        auto status = statusOf(pid);
        if (!status || status->realUid != me) continue;
        if (status->state == 'Z' || status->state == 'X') continue;
        auto again = executableOf(pid);
        if (!again || *again != *executable) continue;
        auto startTime = startTimeOf(pid);
        if (pidfd.valid() && pidfdHasExited(pidfd.get())) continue;

        auto known = identifiers.find(*bundle);
        if (known == identifiers.end()) known = identifiers.emplace(*bundle, bundleIdentifierOf(*bundle)).first;
        result.push_back(
            std::make_shared<LinuxRunningApplication>(pid, known->second, *bundle, std::move(pidfd), startTime));
    }
    return result;
}

}  // namespace orvane::platform

namespace orvane::platform {

LinuxWorkspace::LinuxWorkspace(std::filesystem::path xdgOpenPath) : xdgOpenPath_(std::move(xdgOpenPath)) {}

Expected<void, std::string> LinuxWorkspace::openApplication(const std::filesystem::path& bundleURL,
                                                            bool activate) const {
    std::error_code ec;
    // Running copies are known by their /proc/<pid>/exe, which has no links in it.
    std::filesystem::path bundle = std::filesystem::weakly_canonical(std::filesystem::absolute(bundleURL, ec), ec);
    if (ec) bundle = bundleURL;
    auto info = readPropertyListFile(bundle / "Contents" / "Info.plist");
    if (!info) return unexpected("无法读取应用包的 Info.plist：" + bundleURL.string());
    const std::string* name = info->text("CFBundleExecutable");
    if (name == nullptr || !isPlainFileName(*name)) {
        return unexpected("应用包没有可用的 CFBundleExecutable：" + bundleURL.string());
    }
    const std::filesystem::path executable = bundle / "Contents" / "MacOS" / *name;

    std::lock_guard lock(launchMutex());
    std::vector<std::int32_t> running;
    for (const auto& app : runningApplications()) {
        if (app->bundleURL() == bundle) running.push_back(app->processIdentifier());
    }
    if (!running.empty()) {
        if (activate) activateWindowOfProcesses(running);
        return {};
    }
    if (!std::filesystem::is_regular_file(executable, ec) || ::access(executable.c_str(), X_OK) != 0) {
        return unexpected("应用包中的可执行文件不存在或不可执行：" + executable.string());
    }
    auto started = startDetached(executable, {});
    if (!started) return unexpected("无法启动 " + executable.string() + "：" + systemErrorText(started.error()));
    return {};
}

Expected<void, std::string> LinuxWorkspace::revealItem(const std::filesystem::path& url) const {
    std::error_code ec;
    std::filesystem::path item = std::filesystem::absolute(url, ec).lexically_normal();
    if (ec) item = url;
    if (showItemInFileManager(item)) return {};
    if (item.filename().empty() && item.has_relative_path()) item = item.parent_path();  // "…/folder/"
    std::filesystem::path folder = item.has_relative_path() ? item.parent_path() : item;
    auto started = startDetached(xdgOpenPath_, {folder.string()});
    if (!started) {
        return unexpected("无法在文件管理器中显示 " + url.string() + "：无法启动 " + xdgOpenPath_.string() + "：" +
                          systemErrorText(started.error()));
    }
    return {};
}

}  // namespace orvane::platform
