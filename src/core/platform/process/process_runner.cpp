#include "core/platform/process/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>

#include "core/base/system_error_text.hpp"
#include "core/platform/process/spawn_setup.hpp"
#include "core/platform/unique_fd.hpp"

extern char** environ;

namespace orvane::platform {

int ProcessResult::terminationStatus() const {
    if (exitCode) return *exitCode;
    if (terminationSignal) return *terminationSignal;
    return -1;
}

std::string ProcessStartError::description() const {
    return "无法启动 " + executable.string() + "：" + systemErrorText(errorNumber);
}

bool ProcessGroup::terminate(int signal) {
    cancelled_.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> lock(mutex_);
    switch (state_) {
        case State::notStarted:
            pendingSignal_ = signal;
            return true;
        case State::ended:
            return false;
        case State::running: {
            // Unreaped (running or a zombie), the leader's id still names our
            // group. Reaped behind the runner's back (SIGCHLD ignored), it may not.
            siginfo_t info{};
            if (::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
            return ::killpg(leader_, signal) == 0;
        }
    }
    return false;
}

void ProcessGroup::started(pid_t leader) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ != State::notStarted) return;
    state_ = State::running;
    leader_ = leader;
    if (pendingSignal_) ::killpg(leader_, *pendingSignal_);
}

void ProcessGroup::ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = State::ended;
}

namespace {

using Clock = std::chrono::steady_clock;

// One output stream of the child: its read end and where its bytes go.
struct OutputStream {
    UniqueFd fd;
    std::string* text = nullptr;
    bool* truncated = nullptr;
    std::size_t limit = 0;
    const std::function<void(std::string_view)>* sink = nullptr;

    void keep(const char* data, std::size_t size) {
        if (sink != nullptr && *sink) {
            (*sink)(std::string_view(data, size));
            return;
        }
        std::size_t room = limit > text->size() ? limit - text->size() : 0;
        std::size_t taken = std::min(room, size);
        text->append(data, taken);
        if (taken < size) *truncated = true;
    }

    enum class Read { data, nothingYet, ended };

    // One read; the stream is closed once it has ended (or failed).
    Read readSome(std::vector<char>& buffer) {
        for (;;) {
            ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
            if (got > 0) {
                keep(buffer.data(), static_cast<std::size_t>(got));
                return Read::data;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Read::nothingYet;
            fd.reset();
            return Read::ended;
        }
    }

    // Takes what is already buffered without waiting for more; bounded, since a
    // descendant that still holds the pipe may keep writing.
    void drainAvailable(std::vector<char>& buffer) {
        if (!fd.valid()) return;
        int flags = ::fcntl(fd.get(), F_GETFL);
        if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
        for (int round = 0; round < 16; ++round) {
            if (readSome(buffer) != Read::data) break;
        }
        fd.reset();
    }
};

// Environment for the child: the inherited one with the additions applied.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& additions) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view pair(*entry);
        std::string name(pair.substr(0, pair.find('=')));
        if (additions.count(name) == 0) result.emplace_back(pair);
    }
    for (const auto& [name, value] : additions) {
        if (name.empty() || name.find('=') != std::string::npos) continue;
        result.push_back(name + "=" + value);
    }
    return result;
}

}  // namespace

ProcessOutcome PosixProcessRunner::runProcess(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments,
                                              const ProcessOptions& options) const {
    auto failure = [&](int error) { return unexpected(ProcessStartError{executable, error}); };

    // O_CLOEXEC so that children started by other threads meanwhile never
    // inherit our pipe ends.
    int outPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return failure(errno);
    UniqueFd outRead(outPipe[0]);
    UniqueFd outWrite(outPipe[1]);
    UniqueFd errRead;
    UniqueFd errWrite;
    if (!options.mergeStandardError) {
        int errPipe[2];
        if (::pipe2(errPipe, O_CLOEXEC) != 0) return failure(errno);
        errRead = UniqueFd(errPipe[0]);
        errWrite = UniqueFd(errPipe[1]);
    }

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(setup.actions(), outWrite.get(), STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(setup.actions(), options.mergeStandardError ? outWrite.get() : errWrite.get(),
                                       STDERR_FILENO);
    // Descriptors opened elsewhere without O_CLOEXEC must not leak either.
    ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
    if (options.workingDirectory) {
        ::posix_spawn_file_actions_addchdir_np(setup.actions(), options.workingDirectory->c_str());
    }
    // A caller that blocks or ignores signals (SIGPIPE, SIGCHLD) must not pass
    // that on to the child.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigfillset(&defaultSignals);
    sigdelset(&defaultSignals, SIGKILL);
    sigdelset(&defaultSignals, SIGSTOP);
    ::posix_spawnattr_setsigmask(setup.attributes(), &noSignals);
    ::posix_spawnattr_setsigdefault(setup.attributes(), &defaultSignals);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.processGroup) {
        ::posix_spawnattr_setpgroup(setup.attributes(), 0);  // a new group, led by the child
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(setup.attributes(), flags);

    std::string program = executable.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(program.data());
    std::vector<std::string> argumentCopies(arguments);
    for (auto& argument : argumentCopies) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentStrings;
    std::vector<char*> envp;
    char** environment = environ;
    if (!options.environment.empty()) {
        environmentStrings = mergedEnvironment(options.environment);
        for (auto& entry : environmentStrings) envp.push_back(entry.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    // glibc reports a failed exec (missing file, no permission, bad folder) as
    // the return value, so a start failure never looks like a child's exit.
    int spawnError =
        ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(), environment);
    if (spawnError != 0) {
        if (options.processGroup) options.processGroup->ended();
        return failure(spawnError);
    }
    outWrite.reset();
    errWrite.reset();
    ProcessGroup* group = options.processGroup.get();
    if (group != nullptr) group->started(pid);
    // Before any wait that may reap the child: from then on its id is not ours.
    auto beforeReaping = [&] {
        if (group != nullptr) group->ended();
    };

    ProcessResult result;
    OutputStream streams[2] = {
        {std::move(outRead), &result.standardOutput, &result.standardOutputTruncated, options.maxOutputBytes,
         &options.onStandardOutput},
        {std::move(errRead), &result.standardError, &result.standardErrorTruncated, options.maxOutputBytes, nullptr},
    };
    std::vector<char> buffer(64 * 1024);

    std::optional<Clock::time_point> deadline;
    if (options.timeLimit) deadline = Clock::now() + *options.timeLimit;

    int status = 0;
    bool reaped = false;
    // At the deadline. Only while our child is known to be unreaped can its pid
    // not have been reused; reaped elsewhere (SIGCHLD ignored), it is no longer
    // ours to signal.
    auto endAtDeadline = [&] {
        beforeReaping();
        pid_t waited = ::waitpid(pid, &status, WNOHANG);
        if (waited == 0) {
            if (group != nullptr) {
                ::killpg(pid, SIGKILL);
            } else {
                ::kill(pid, SIGKILL);
            }
            result.timedOut = true;
        } else if (waited == pid) {
            reaped = true;  // it ended; only a descendant still holds the pipes
        }
    };
    auto millisecondsLeft = [&] {
        return std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    };
    while (streams[0].fd.valid() || streams[1].fd.valid()) {
        int timeoutMs = -1;
        if (deadline) {
            auto left = millisecondsLeft();
            if (left <= 0) {
                endAtDeadline();
                for (auto& stream : streams) stream.drainAvailable(buffer);
                break;
            }
            timeoutMs = static_cast<int>(std::min<long long>(left, INT_MAX));
        }
        pollfd fds[2];
        OutputStream* polled[2];
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (!stream.fd.valid()) continue;
            fds[count] = pollfd{stream.fd.get(), POLLIN, 0};
            polled[count] = &stream;
            ++count;
        }
        int ready = ::poll(fds, count, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            for (auto& stream : streams) stream.drainAvailable(buffer);
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (fds[i].revents != 0) polled[i]->readSome(buffer);
        }
    }

    // A child that closed both streams may still be running: the limit holds
    // for the wait as well. Unreaped, the pid still names our child.
    if (deadline && !reaped && !result.timedOut) {
        UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        while (pidfd.valid()) {
            auto left = millisecondsLeft();
            pollfd exited{pidfd.get(), POLLIN, 0};
            int ready = left > 0 ? ::poll(&exited, 1, static_cast<int>(std::min<long long>(left, INT_MAX))) : 0;
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) endAtDeadline();
            break;
        }
    }

    beforeReaping();
    while (!reaped) {
        pid_t waited = ::waitpid(pid, &status, 0);
        if (waited == pid) {
            reaped = true;
        } else if (waited < 0 && errno != EINTR) {
            break;  // someone else reaped it: the status is lost
        }
    }
    if (reaped) {
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.terminationSignal = WTERMSIG(status);
        }
    }
    return result;
}

}  // namespace orvane::platform
