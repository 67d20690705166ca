/*
 * Starts programs as child processes and reports how they ended. runOrvane leaves the work to
 * PosixProcessRunner, while runOrvaneRaw forks by itself so that it can change descriptors, limits
 * and signals before exec, then drains the pipes and reaps the child. Both fill a CliResult;
 * trouble in starting a run throws, but a non-zero exit is an ordinary result. RunningApp instead
 * keeps its child running beside the test and reaps it in the destructor at the latest.
 */
#include "cli_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "core/platform/process/process_runner.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace orvane::testing {

namespace {

// The inherited environment with `overrides` put over it.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        // An overridden name is dropped, not just followed by a second entry, because getenv
        // commonly returns the first match. With HOME overridden, "HOME=/root" is left out here
        // and the new value is appended below.
        if (!overrides.count(name)) entries.push_back(entry);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers borrow the strings' buffers, so `texts` must outlive the result and stay unchanged.
// exec needs the closing null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (std::string& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Reads both descriptors to their end (either may be -1).
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    // Both streams are polled together. Reading one to its end first could hang: the child may
    // block on the other pipe once that is full, and so never close the first.
    std::vector<pollfd> fds;
    if (outFd >= 0) fds.push_back({outFd, POLLIN, 0});
    if (errFd >= 0) fds.push_back({errFd, POLLIN, 0});
    while (!fds.empty()) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < fds.size();) {
            // Tests for any event, not only POLLIN: a closed writer may report just POLLHUP, and
            // the read below must still run to see the end and remove the entry.
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (fds[i].fd == outFd ? out : err).append(buffer, static_cast<std::size_t>(n));
                ++i;
            } else if (n < 0 && errno == EINTR) {
                ++i;
            } else {
                // End of file or a read error. The index stays, because erase moves the next entry
                // into this slot.
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
}

// Exit and signal exclude each other: exit code 3 gives status 3 and no signal, while death by
// SIGKILL leaves status at -1 and sets signal to 9.
CliResult fromWaitStatus(int waitStatus, std::string out, std::string err) {
    CliResult result;
    if (WIFEXITED(waitStatus)) result.status = WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) result.signal = WTERMSIG(waitStatus);
    result.out = std::move(out);
    result.err = std::move(err);
    return result;
}

}  // namespace

CliResult runOrvane(const CliHome& home, const std::vector<std::string>& arguments,
                    const std::optional<std::filesystem::path>& workingDirectory) {
    platform::ProcessOptions options;
    options.environment = home.environment();
    options.workingDirectory = workingDirectory;
    // A guard against a hang, far above any run; never a measure of speed.
    options.timeLimit = std::chrono::minutes(2);
    auto outcome = platform::PosixProcessRunner().run(ORVANE_CLI, arguments, options);
    if (!outcome) throw std::runtime_error(outcome.error().description());
    CliResult result;
    // Without an exit code, status keeps its default of -1.
    if (outcome->exitCode) result.status = *outcome->exitCode;
    result.signal = outcome->terminationSignal;
    result.out = std::move(outcome->standardOutput);
    result.err = std::move(outcome->standardError);
    return result;
}

CliResult runOrvaneRaw(const CliHome& home, const std::vector<std::string>& arguments, const RawRunOptions& options) {
    // All strings and pointer arrays are built before fork, since allocating memory in the child
    // is not async-signal-safe. Neither vector may change once its pointers are taken.
    std::vector<std::string> argv{ORVANE_CLI};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env = environmentWith(home.environment());
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    const std::string cwd = options.workingDirectory ? options.workingDirectory->string() : std::string();
    const std::string outFile = options.standardOutputFile ? options.standardOutputFile->string() : std::string();

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Closed before fork, so the child does not inherit the read end either; its writes then meet
    // a pipe without a reader. The -1 makes drain skip this stream.
    if (options.standardOutputReaderClosed) {
        ::close(outPipe[0]);
        outPipe[0] = -1;
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::close(0);
        ::open("/dev/null", O_RDONLY);
        // Takes the place of the pipe on descriptor 1, so nothing is captured from it. The file
        // must exist, as O_CREAT is not given. Status 126 marks a failed setup step, 127 a failed
        // exec.
        if (!outFile.empty()) {
            const int fd = ::open(outFile.c_str(), O_WRONLY);
            if (fd < 0) ::_exit(126);
            ::dup2(fd, 1);
            ::close(fd);
        }
        // Comes after the redirections, which would otherwise open these descriptors again.
        for (const int fd : options.closedDescriptors) ::close(fd);
        // Follows the opening of outFile, so a relative output path is resolved in the parent's
        // folder, not in cwd.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (options.fileSizeLimit) {
            struct rlimit limit {
                *options.fileSizeLimit, *options.fileSizeLimit
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::signal(SIGPIPE, SIG_DFL);
        // Signal mask and ignored signals both survive exec, so SIGPIPE is reset and the mask
        // emptied to keep the test process's settings out of the program.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    std::string out;
    std::string err;
    // The parent has closed its write ends by now, or the end of the streams would never come.
    // Draining precedes waitpid because a child blocked on a full pipe cannot exit.
    drain(outPipe[0], errPipe[0], out, err);
    if (outPipe[0] >= 0) ::close(outPipe[0]);
    ::close(errPipe[0]);
    int waitStatus = 0;
    while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    return fromWaitStatus(waitStatus, std::move(out), std::move(err));
}

RunningApp::RunningApp(const std::filesystem::path& executable) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const std::string path = executable.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        ::dup2(ready[1], 1);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
        ::execv(path.c_str(), argv);
        ::_exit(127);
    }
    ::close(ready[1]);
    // The fixture app says "ready" once its SIGTERM handling is in place.
    char buffer[16];
    // Also returns when the child ends without printing, as the last write end closes with it. A
    // failed exec therefore does not hang here; waitForExit later reports exit code 127.
    while (::read(ready[0], buffer, sizeof buffer) < 0 && errno == EINTR) {
    }
    ::close(ready[0]);
}

// Returns the raw wait status, to be read with WIFEXITED and its relatives. Call it once, as the
// child can be reaped only once.
int RunningApp::waitForExit() {
    int waitStatus = 0;
    while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from signalling a process id the system may have given to another
    // process.
    reaped_ = true;
    return waitStatus;
}

RunningApp::~RunningApp() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        // Reaps the killed child so that no zombie stays behind.
        waitForExit();
    }
}

}  // namespace orvane::testing
