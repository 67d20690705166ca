#include "core/platform/process/process_runner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "support/process_probe.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;
using orvane::testing::isAlive;
using orvane::testing::ScopedEnv;
using orvane::testing::TempDir;
using orvane::testing::writeFile;

ProcessResult runShell(const std::string& script, const std::vector<std::string>& extra = {},
                       const ProcessOptions& options = {}) {
    std::vector<std::string> arguments{"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    auto outcome = PosixProcessRunner().run("/bin/sh", arguments, options);
    if (!outcome) {
        ADD_FAILURE() << outcome.error().description();
        return {};
    }
    return std::move(outcome).value();
}

// A process started in the background by a test script; killed when the test ends.
struct Leftover {
    pid_t pid = 0;
    ~Leftover() { testing::killIfStillRunning(pid, "sleep"); }
};

pid_t firstLineAsPid(const std::string& text) {
    std::istringstream lines(text);
    long pid = 0;
    lines >> pid;
    return static_cast<pid_t>(pid);
}

TEST(ProcessRunner, PassesArgumentsExactlyWithoutAShell) {
    auto result = runShell(R"(printf '[%s]\n' "$@")", {"a b", "$HOME", "", "*", "quo\"te", "line\nbreak"});
    EXPECT_EQ(result.standardOutput, "[a b]\n[$HOME]\n[]\n[*]\n[quo\"te]\n[line\nbreak]\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(ProcessRunner, ReportsExitCodesAndSignals) {
    struct Case {
        std::string script;
        std::optional<int> exitCode;
        std::optional<int> signal;
        int status;
    };
    const Case cases[] = {
        {"exit 0", 0, std::nullopt, 0},
        {"exit 3", 3, std::nullopt, 3},
        {"exit 255", 255, std::nullopt, 255},
        {"kill -TERM $$", std::nullopt, SIGTERM, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto result = runShell(c.script);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.terminationSignal, c.signal);
        EXPECT_EQ(result.terminationStatus(), c.status);
        EXPECT_EQ(result.succeeded(), c.status == 0);
        EXPECT_FALSE(result.timedOut);
    }
}

TEST(ProcessRunner, DrainsBothStreamsWhileTheChildRuns) {
    // Far more than a pipe holds, on the stream a naive reader would read last.
    auto result = runShell("head -c 3000000 /dev/zero >&2; head -c 5000000 /dev/zero; echo end >&2");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardError.size(), 3000004u);
    EXPECT_EQ(result.standardError.substr(3000000), "end\n");
    EXPECT_EQ(result.standardOutput.size(), 5000000u);
    EXPECT_FALSE(result.standardOutputTruncated);
    EXPECT_FALSE(result.standardErrorTruncated);
}

TEST(ProcessRunner, CapsCollectedOutputButLetsTheChildFinish) {
    ProcessOptions options;
    options.maxOutputBytes = 1000;
    auto result = runShell("head -c 1000000 /dev/zero; echo done >&2", {}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput.size(), 1000u);
    EXPECT_TRUE(result.standardOutputTruncated);
    EXPECT_EQ(result.standardError, "done\n");
    EXPECT_FALSE(result.standardErrorTruncated);
}

TEST(ProcessRunner, ChildGetsDevNullAsInputAndNoOtherDescriptors) {
    // Deliberately without O_CLOEXEC, as code elsewhere in a process might open it.
    int stray = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    // A plain `ls`: a pipeline's own pipes would show in the shell's list.
    auto result = runShell("readlink /proc/$$/fd/0; ls /proc/$$/fd");
    ::close(stray);
    EXPECT_EQ(result.standardOutput, "/dev/null\n0\n1\n2\n");
    // cat would wait for input forever with anything but an empty stdin.
    auto cat = PosixProcessRunner().run("/bin/cat", {});
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->exitCode, 0);
    EXPECT_EQ(cat->standardOutput, "");
}

TEST(ProcessRunner, ChildStartsWithDefaultSignalHandling) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGPIPE, &ignore, &previous);
    sigset_t block;
    sigset_t previousMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ::pthread_sigmask(SIG_BLOCK, &block, &previousMask);
    // sed reads its own status: a shell in between would show the masks it
    // holds around its own fork, not what the runner handed over.
    auto outcome =
        PosixProcessRunner().run("/usr/bin/sed", {"-n", "s/^SigBlk:\t//p; s/^SigIgn:\t//p", "/proc/self/status"});
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);
    ASSERT_TRUE(outcome.hasValue());
    const ProcessResult& result = *outcome;
    std::istringstream masks(result.standardOutput);
    unsigned long long blocked = ~0ULL;
    unsigned long long ignored = ~0ULL;
    masks >> std::hex >> blocked >> ignored;
    ASSERT_FALSE(masks.fail()) << result.standardOutput;
    EXPECT_EQ(blocked, 0u);
    EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u);
}

TEST(ProcessRunner, AppliesEnvironmentAdditionsAndWorkingDirectory) {
    TempDir dir;
    ScopedEnv inherited("ORVANE_TEST_INHERITED", "kept");
    ScopedEnv replaced("ORVANE_TEST_REPLACED", "old");
    ProcessOptions options;
    options.environment = {{"ORVANE_TEST_ADDED", "new value"}, {"ORVANE_TEST_REPLACED", "new"}};
    options.workingDirectory = dir.path();
    auto result = runShell(
        R"(echo "$ORVANE_TEST_INHERITED|$ORVANE_TEST_ADDED|$ORVANE_TEST_REPLACED"; env | grep -c '^ORVANE_TEST_REPLACED='; pwd -P)",
        {}, options);
    EXPECT_EQ(result.standardOutput,
              "kept|new value|new\n1\n" + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(ProcessRunner, StartFailuresAreErrorValues) {
    TempDir dir;
    writeFile(dir / "not-executable", "#!/bin/sh\necho hi\n");
    ::chmod((dir / "not-executable").c_str(), 0644);
    writeFile(dir / "no-interpreter", "echo hi\n");
    ::chmod((dir / "no-interpreter").c_str(), 0755);
    struct Case {
        std::filesystem::path executable;
        std::optional<std::filesystem::path> workingDirectory;
        int errorNumber;
    };
    const Case cases[] = {
        {dir / "missing", std::nullopt, ENOENT},
        {"/bin/true", dir / "missing-folder", ENOENT},
        {dir / "no-interpreter", std::nullopt, ENOEXEC},
        // Root may read anything, but even root cannot execute a file without an x bit.
        {dir / "not-executable", std::nullopt, EACCES},
        {dir.path(), std::nullopt, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable.string());
        ProcessOptions options;
        options.workingDirectory = c.workingDirectory;
        auto outcome = PosixProcessRunner().run(c.executable, {}, options);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().errorNumber, c.errorNumber);
        EXPECT_EQ(outcome.error().executable, c.executable);
        EXPECT_NE(outcome.error().description().find("无法启动 " + c.executable.string() + "："), std::string::npos);
    }
}

TEST(ProcessRunner, TimeLimitKillsAndReapsTheChild) {
    ProcessOptions options;
    options.timeLimit = 200ms;
    auto result = runShell("echo started; exec sleep 100", {}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationSignal, SIGKILL);
    EXPECT_EQ(result.standardOutput, "started\n");
}

TEST(ProcessRunner, TimeLimitHoldsAfterTheChildClosesItsStreams) {
    ProcessOptions options;
    options.timeLimit = 300ms;
    // Both pipes reach their end at once, long before the child does.
    auto result = runShell("exec >&- 2>&-; exec sleep 5", {}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationSignal, SIGKILL);
}

TEST(ProcessRunner, TimeLimitDoesNotWaitForDescendantsHoldingThePipes) {
    ProcessOptions options;
    options.timeLimit = 300ms;
    // The background sleep keeps the output pipe open long after the child is
    // killed; waiting for it would outlast the test's own time limit.
    auto killed = runShell("sleep 1000 & echo $!; exec sleep 100", {}, options);
    Leftover first{firstLineAsPid(killed.standardOutput)};
    EXPECT_GT(first.pid, 0);
    EXPECT_TRUE(killed.timedOut);
    EXPECT_EQ(killed.terminationSignal, SIGKILL);

    // Here the child itself ends at once: its own status counts, not a timeout.
    auto exited = runShell("sleep 1000 & echo $!; exit 4", {}, options);
    Leftover second{firstLineAsPid(exited.standardOutput)};
    EXPECT_GT(second.pid, 0);
    EXPECT_FALSE(exited.timedOut);
    EXPECT_EQ(exited.exitCode, 4);
}

TEST(ProcessRunner, TimeLimitSignalsNoProcessAfterTheChildWasReapedElsewhere) {
    // With SIGCHLD ignored the kernel reaps the child itself; its id is then
    // free for reuse and must not be signalled when the limit passes.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ::sigaction(SIGCHLD, &ignore, &previous);
    ProcessOptions options;
    options.timeLimit = 300ms;
    auto result = runShell("sleep 1000 & echo $!; exit 4", {}, options);
    ::sigaction(SIGCHLD, &previous, nullptr);
    Leftover holder{firstLineAsPid(result.standardOutput)};
    EXPECT_GT(holder.pid, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.terminationSignal, std::nullopt);
}

TEST(ProcessRunner, WithoutATimeLimitWaitsForTheWholeOutput) {
    auto result = runShell("(sleep 0.3; echo late) & echo early");
    EXPECT_EQ(result.standardOutput, "early\nlate\n");
    EXPECT_EQ(result.exitCode, 0);
}

TEST(ProcessRunner, MergedStreamsShareOnePipeInWriteOrder) {
    ProcessOptions options;
    options.mergeStandardError = true;
    // The shell's descriptors are listed by a plain command: in a pipeline the
    // shell itself holds the pipes it is still setting up, and on a busy
    // machine `ls` can look before they are closed.
    auto result = runShell("echo one; echo two >&2; echo three; echo four >&2; ls /proc/$$/fd", {}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "one\ntwo\nthree\nfour\n0\n1\n2\n");
    EXPECT_EQ(result.standardError, "");
}

TEST(ProcessRunner, OutputHandlerGetsEveryByteInOrderOnTheCallingThread) {
    std::string received;
    std::size_t chunks = 0;
    bool otherThread = false;
    const auto caller = std::this_thread::get_id();
    ProcessOptions options;
    options.mergeStandardError = true;
    options.maxOutputBytes = 10;  // does not apply to handed-over output
    options.onStandardOutput = [&](std::string_view chunk) {
        received.append(chunk);
        ++chunks;
        if (std::this_thread::get_id() != caller) otherThread = true;
    };
    // Far more than one pipe buffer, from both streams, ending without a newline.
    auto result = runShell("i=0; while [ $i -lt 20000 ]; do echo \"line $i\"; echo \"err $i\" >&2; i=$((i+1)); done; "
                           "printf tail",
                           {}, options);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_FALSE(result.standardOutputTruncated);
    EXPECT_FALSE(otherThread);
    EXPECT_GT(chunks, 1u);
    std::string expected;
    for (int i = 0; i < 20000; ++i) expected += "line " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
    expected += "tail";
    EXPECT_EQ(received, expected);
}

// Whether `pid` still names a live (not zombie) process.
TEST(ProcessRunner, ProcessGroupChildLeadsAGroupOfItsOwn) {
    ProcessOptions options;
    options.processGroup = std::make_shared<ProcessGroup>();
    auto result = runShell("echo $$; cut -d' ' -f5 /proc/$$/stat", {}, options);
    std::istringstream lines(result.standardOutput);
    long pid = 0;
    long group = 0;
    lines >> pid >> group;
    EXPECT_GT(pid, 0);
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
    // Without the option the child stays in ours.
    auto plain = runShell("cut -d' ' -f5 /proc/$$/stat");
    EXPECT_EQ(std::stol(plain.standardOutput), ::getpgrp());
}

TEST(ProcessRunner, ProcessGroupTerminateEndsTheChildAndWhatItStarted) {
    auto group = std::make_shared<ProcessGroup>();
    std::promise<void> started;
    std::string output;
    bool announced = false;
    ProcessOptions options;
    options.processGroup = group;
    options.onStandardOutput = [&](std::string_view chunk) {
        output.append(chunk);
        if (!announced && output.find('\n') != std::string::npos) {
            announced = true;
            started.set_value();
        }
    };
    // The background sleep does not hold the pipe, so the run returns once the
    // shell is gone; whether the sleep went with it tells a group from a child.
    std::thread quitter([&, ready = started.get_future()]() mutable {
        ready.wait();
        EXPECT_TRUE(group->terminate());
    });
    auto outcome = PosixProcessRunner().run("/bin/sh", {"-c", "sleep 1000 >/dev/null 2>&1 & echo $!; wait"}, options);
    quitter.join();
    ASSERT_TRUE(outcome);
    Leftover background{firstLineAsPid(output)};
    EXPECT_GT(background.pid, 0);
    EXPECT_EQ(outcome->terminationSignal, SIGTERM);
    // The background child got the signal too; it is gone once init has reaped it.
    for (int i = 0; i < 200 && isAlive(background.pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(isAlive(background.pid));
    // After the run the handle signals nothing.
    EXPECT_FALSE(group->terminate());
}

TEST(ProcessRunner, ProcessGroupIsKilledWholeAtTheTimeLimit) {
    ProcessOptions options;
    options.processGroup = std::make_shared<ProcessGroup>();
    options.timeLimit = 300ms;
    auto result = runShell("sleep 1000 >/dev/null 2>&1 & echo $!; exec sleep 100", {}, options);
    Leftover background{firstLineAsPid(result.standardOutput)};
    EXPECT_GT(background.pid, 0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.terminationSignal, SIGKILL);
    for (int i = 0; i < 200 && isAlive(background.pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(isAlive(background.pid));
}

TEST(ProcessRunner, ProcessGroupTerminateBeforeTheStartReachesTheChildAtOnce) {
    auto group = std::make_shared<ProcessGroup>();
    EXPECT_TRUE(group->terminate(SIGKILL));
    ProcessOptions options;
    options.processGroup = group;
    auto outcome = PosixProcessRunner().run("/bin/sleep", {"60"}, options);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->terminationSignal, SIGKILL);
    EXPECT_FALSE(group->terminate());
}

TEST(ProcessRunner, ProcessGroupOfAChildThatCannotStartIsEnded) {
    auto group = std::make_shared<ProcessGroup>();
    ProcessOptions options;
    options.processGroup = group;
    TempDir dir;
    auto outcome = PosixProcessRunner().run(dir / "missing", {}, options);
    ASSERT_FALSE(outcome);
    EXPECT_FALSE(group->terminate());
}

}  // namespace
}  // namespace orvane::platform
