#pragma once
// Runs an external program to completion and collects what it printed.
//
// The program is started directly (no shell, no PATH search) with exactly the
// given arguments; its standard input is /dev/null and both output streams are
// read while it runs, so a child that writes megabytes to either never stalls.
// run() blocks the calling thread until the child has exited; it may be called
// from any thread, and concurrent calls do not interfere. Only file descriptors
// 0, 1 and 2 reach the child.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"

namespace orvane::platform {

// Lets another thread end a child that leads a process group of its own,
// together with everything it started that stayed in the group. One per run.
// It doubles as the cancellation of the work around the run: once terminate()
// has been asked, cancelled() stays true, so steps that start no child (a
// download, the next tool of a batch) can stop as well.
class ProcessGroup {
public:
    // Sends `signal` to the whole group while its leader is the runner's
    // unreaped child, so a reused process id is never hit. Asked before the
    // child exists, the signal is sent the moment it does. False once the run
    // has ended (or the child was reaped elsewhere).
    bool terminate(int signal = SIGTERM);
    // Whether terminate() was asked. Any thread.
    bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Marks work that should finish once begun, such as an installer's
    // replacement, for as long as it lives: whoever cancels may wait for it.
    class CriticalStep {
    public:
        explicit CriticalStep(ProcessGroup* group) : group_(group) {
            if (group_) group_->criticalSteps_.fetch_add(1, std::memory_order_acq_rel);
        }
        ~CriticalStep() {
            if (group_) group_->criticalSteps_.fetch_sub(1, std::memory_order_acq_rel);
        }
        CriticalStep(const CriticalStep&) = delete;
        CriticalStep& operator=(const CriticalStep&) = delete;

    private:
        ProcessGroup* group_;
    };
    // Whether a CriticalStep of this group lives now. Any thread.
    bool inCriticalStep() const { return criticalSteps_.load(std::memory_order_acquire) > 0; }

    // For runners: the child `leader` now exists (it leads the group).
    void started(pid_t leader);
    // For runners: called before the child is reaped; no signal is sent after it.
    void ended();

private:
    enum class State { notStarted, running, ended };
    std::mutex mutex_;
    State state_ = State::notStarted;
    pid_t leader_ = 0;
    std::optional<int> pendingSignal_;
    std::atomic<bool> cancelled_{false};
    std::atomic<int> criticalSteps_{0};
};

struct ProcessOptions {
    // When set, a child still running after this long is killed (SIGKILL to
    // the child itself, never to anything else) and reaped; the result then
    // says `timedOut`. Output that descendants keep writing is not waited for.
    std::optional<std::chrono::milliseconds> timeLimit;
    // Absent: the caller's working directory.
    std::optional<std::filesystem::path> workingDirectory;
    // Added to the inherited environment; a name already there is replaced.
    std::map<std::string, std::string> environment;
    // Per stream. Output beyond it is still read (so the child is not blocked)
    // but dropped, and the result marks the stream truncated.
    std::size_t maxOutputBytes = std::size_t{64} * 1024 * 1024;
    // Standard error goes into the standard output pipe, interleaved as the
    // child writes; the result's standardError then stays empty.
    bool mergeStandardError = false;
    // When set, standard output is handed over chunk by chunk as it is read,
    // in order, on the thread that called run(), instead of being collected:
    // the result's standardOutput stays empty and maxOutputBytes does not
    // apply to it. A chunk may end anywhere, even inside a character.
    std::function<void(std::string_view chunk)> onStandardOutput;
    // When set, the child leads a new process group that this handle can end.
    // At the time limit the whole group is killed.
    std::shared_ptr<ProcessGroup> processGroup;
};

struct ProcessResult {
    // Exactly one of the two is set once the child has been reaped.
    std::optional<int> exitCode;
    std::optional<int> terminationSignal;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
    bool standardOutputTruncated = false;
    bool standardErrorTruncated = false;

    // The exit code, or the number of the signal that ended the child
    // (so any abnormal end reads as non-zero).
    int terminationStatus() const;
    bool succeeded() const { return exitCode == 0; }
};

// The program could not be started at all (missing, not executable, bad
// working directory, no resources for pipes).
struct ProcessStartError {
    std::filesystem::path executable;
    int errorNumber = 0;

    // "无法启动 <path>：<system message>"
    std::string description() const;
};

using ProcessOutcome = Expected<ProcessResult, ProcessStartError>;

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    ProcessOutcome run(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                       const ProcessOptions& options = {}) const {
        return runProcess(executable, arguments, options);
    }

protected:
    virtual ProcessOutcome runProcess(const std::filesystem::path& executable,
                                      const std::vector<std::string>& arguments,
                                      const ProcessOptions& options) const = 0;
};

// posix_spawn with pipes drained by poll.
class PosixProcessRunner final : public ProcessRunner {
protected:
    ProcessOutcome runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                              const ProcessOptions& options) const override;
};

}  // namespace orvane::platform
