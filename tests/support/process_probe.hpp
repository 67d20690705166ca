#pragma once
// Looks at, and ends, processes that a test's scripts started in the
// background and that are not the test's own children. Their ids can be
// reused once they are gone (pid_max is small on test machines), so a
// process is only signalled while it is still the one named.

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace orvane::testing {

// Running and not a zombie.
inline bool isAlive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = content.rfind(')');
    return close != std::string::npos && content.size() > close + 2 && content[close + 2] != 'Z';
}

// SIGKILL to `pid` only while it runs the program `command` (its comm name).
inline void killIfStillRunning(pid_t pid, const std::string& command) {
    if (pid <= 0) return;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    // The pidfd holds the process checked here, whatever happens to the id.
    if (name == command && isAlive(pid)) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::close(pidfd);
}

}  // namespace orvane::testing
