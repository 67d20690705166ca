/*
 * Each message is turned into bytes with its line feed attached before the lock is taken, then
 * written while one mutex guards both descriptors. Standard output goes through writeOut, which
 * stops for good after the first failure; standard error is written directly and its errors are
 * ignored. Both end in writeAll, which finishes partial writes and reports a broken pipe as an
 * error number instead of a signal.
 */
#include "cli/output.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <system_error>

#include "cli/terminal_text.hpp"

namespace orvane::cli {

Output::Output(int standardOutput, int standardError) : out_(standardOutput), err_(standardError) {}

void Output::line(std::string_view text) { writeOut(visibleText(text) + "\n"); }

void Output::lines(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts) bytes += visibleText(text) + "\n";
    // An empty list writes nothing, not even a line feed.
    if (!bytes.empty()) writeOut(std::move(bytes));
}

void Output::multiLineMessage(std::string_view text) { writeOut(visibleText(text, true) + "\n"); }

void Output::text(std::string_view text) { writeOut(visibleText(text, true) + "\n"); }

void Output::errorLine(std::string_view text) {
    const std::string bytes = visibleText(text) + "\n";
    std::lock_guard lock(mutex_);
    (void)writeAll(err_, bytes);  // nowhere left to report a failing standard error
}

void Output::progress(const ToolTaskProgress& report) {
    std::string text = "[";
    text += report.phase.rawValue();
    text += "] ";
    text += report.message;
    line(text);
}

bool Output::standardOutputFailed() const {
    std::lock_guard lock(mutex_);
    return outFailed_;
}

void Output::writeOut(std::string bytes) {
    std::lock_guard lock(mutex_);
    if (outFailed_) return;
    const int error = writeAll(out_, bytes);
    if (error == 0) return;
    outFailed_ = true;
    // The mutex is still held here, so the notice goes straight to writeAll: errorLine() would
    // lock the same non-recursive mutex again.
    if (error != EPIPE) (void)writeAll(err_, lostOutputLine(error) + "\n");
}

int Output::writeAll(int fd, std::string_view bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was pending before the write is not ours to consume, so it is noted now and
    // left pending later.
    const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;

    int error = 0;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        // A write may take only part of the bytes: after 10 of 25, the next pass sends the other
        // 15.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    if (error == EPIPE && !alreadyPending) {
        // Take back the SIGPIPE this write raised, so unblocking does not deliver it.
        const timespec noWait{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    // Restoring the saved mask, rather than unblocking SIGPIPE, keeps it blocked for a caller that
    // had blocked it.
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return error;
}

void openClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is `fd` itself: the ones below it are open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

std::string lostOutputLine(int errorNumber) {
    return "无法写入标准输出：" + std::generic_category().message(errorNumber);
}

}  // namespace orvane::cli
