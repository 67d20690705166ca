#pragma once
// The fixture app (tests/support/fixture_app) inside an app bundle, and a
// running instance of it that is killed and reaped when the test ends.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace orvane::testing {

// Started from `executable` (a copy of the fixture app); with `ignoreTerminate`
// it ignores SIGTERM. The constructor returns once its signal handling is in
// place.
class FixtureProcess {
public:
    explicit FixtureProcess(const std::filesystem::path& executable, bool ignoreTerminate = false) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        ::posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string program = executable.string();
        std::string flag = "--ignore-term";
        std::vector<char*> argv{program.data()};
        if (ignoreTerminate) argv.push_back(flag.data());
        argv.push_back(nullptr);
        int error = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (error != 0) {
            ::close(fds[0]);
            throw std::runtime_error("spawn failed");
        }
        char buffer[6];
        std::size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = ::read(fds[0], buffer + got, sizeof buffer - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fds[0]);
        ready_ = got == sizeof buffer;
    }
    ~FixtureProcess() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    FixtureProcess(const FixtureProcess&) = delete;
    FixtureProcess& operator=(const FixtureProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool ready() const { return ready_; }

    // Blocks until it has ended; the raw wait status.
    int wait() {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
    bool reaped_ = false;
};

}  // namespace orvane::testing
