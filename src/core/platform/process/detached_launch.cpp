#include "core/platform/process/detached_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/process/spawn_setup.hpp"
#include "core/platform/unique_fd.hpp"

extern char** environ;

namespace orvane::platform {

namespace {

struct SpawnReport {
    int error = 0;
    pid_t pid = 0;
};

}  // namespace

Expected<pid_t, int> startDetached(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    // Everything the go-between needs is prepared before fork: after it, in a
    // threaded program, it only spawns and writes.
    std::string program = executable.string();
    std::vector<std::string> texts;
    texts.reserve(arguments.size() + 1);
    texts.push_back(program);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    ::posix_spawn_file_actions_addopen(setup.actions(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(setup.actions(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(setup.actions(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
    // An app started from a folder must not keep that folder (or its volume) busy.
    ::posix_spawn_file_actions_addchdir_np(setup.actions(), "/");
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    ::posix_spawnattr_setsigmask(setup.attributes(), &noSignals);
    ::posix_spawnattr_setsigdefault(setup.attributes(), &allSignals);
    ::posix_spawnattr_setflags(setup.attributes(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return unexpected(errno);
    UniqueFd reportRead(fds[0]);
    UniqueFd reportWrite(fds[1]);

    // The go-between spawns the program and exits at once, so the program is
    // handed to init (or the nearest subreaper) and never waits on us.
    pid_t between = ::fork();
    if (between < 0) return unexpected(errno);
    if (between == 0) {
        SpawnReport report;
        report.error = ::posix_spawn(&report.pid, program.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                     environ);
        ssize_t ignored = ::write(reportWrite.get(), &report, sizeof report);
        (void)ignored;
        ::_exit(0);
    }
    reportWrite.reset();

    SpawnReport report;
    std::size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&report);
    while (got < sizeof report) {
        ssize_t n = ::read(reportRead.get(), bytes + got, sizeof report - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    int status = 0;
    while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
    }
    if (got != sizeof report) return unexpected(EIO);
    if (report.error != 0) return unexpected(report.error);
    return report.pid;
}

}  // namespace orvane::platform
