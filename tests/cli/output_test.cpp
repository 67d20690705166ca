/*
 * Drives Output through real file descriptors and compares the bytes that arrive. Captured
 * supplies a file for each stream; two tests put a failing descriptor in place of standard output
 * and use Captured only for the error side. Captured has to be created before the Output that
 * writes to its descriptors, so that they are closed after it is gone.
 */
#include "cli/output.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "support/temp_dir.hpp"

namespace orvane::cli {
namespace {

// Both streams into files of a temporary folder.
struct Captured {
    testing::TempDir dir;
    int out = -1;
    int err = -1;
    Captured() {
        out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        err = ::open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    // Runs before dir is destroyed, so both files are closed by then.
    ~Captured() {
        ::close(out);
        ::close(err);
    }
    // Read back while the Output still exists, so a test sees only what has already been written;
    // text held in a buffer would be missed.
    std::string stdoutText() const { return testing::readFile(dir / "out"); }
    std::string stderrText() const { return testing::readFile(dir / "err"); }
};

TEST(Output, ChannelsAndEscaping) {
    Captured files;
    Output output(files.out, files.err);
    output.line("a\x1b[2Jb\nc");
    output.multiLineMessage("第一行\n第二行\x1b");
    output.lines({"x", "y"});
    output.lines({});
    output.errorLine("未知命令：\x1b");
    // Only the phase label and the message reach the stream: id, name, fraction and log lines are
    // left out.
    output.progress(ToolTaskProgress{"paint", "画板", TaskPhase::downloading, 0.5, "下载\r中", {"log"}});
    EXPECT_EQ(files.stdoutText(), "a\\x1B[2Jb\\x0Ac\n第一行\n第二行\\x1B\nx\ny\n[下载中] 下载\\x0D中\n");
    EXPECT_EQ(files.stderrText(), "未知命令：\\x1B\n");
    EXPECT_FALSE(output.standardOutputFailed());
}

TEST(Output, LinesFromManyThreadsStayWhole) {
    Captured files;
    Output output(files.out, files.err);
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string payload(3000, 'x');  // beyond PIPE_BUF, so whole lines depend on the lock
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                output.progress(ToolTaskProgress{"t", "t", TaskPhase::building, std::nullopt,
                                                 std::to_string(t) + payload, {}});
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const std::string text = files.stdoutText();
    std::size_t count = 0;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        const std::string line = text.substr(start, end - start);
        ASSERT_EQ(line.rfind("[本地编译中] ", 0), 0u);
        // The extra 1 is the thread number, a single digit as long as kThreads is 10 or less.
        ASSERT_EQ(line.size(), std::string("[本地编译中] ").size() + 1 + payload.size());
        ++count;
        start = end + 1;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(kThreads * kLines));
}

TEST(Output, OtherWriteFailuresAreSaidOnce) {
    // Opening /dev/full succeeds, but writes to it fail with ENOSPC; the three failing calls below
    // must yield one message.
    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    Captured files;
    Output output(full, files.err);
    output.line("lost");
    output.lines({"also", "lost"});
    output.progress(ToolTaskProgress{"t", "t", TaskPhase::building, std::nullopt, "lost", {}});
    output.errorLine("still reported");
    EXPECT_TRUE(output.standardOutputFailed());
    EXPECT_EQ(files.stderrText(), "无法写入标准输出：No space left on device\nstill reported\n");
    ::close(full);
}

TEST(Output, BrokenPipeIsRememberedWithoutASignal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // no reader
    Captured files;
    {
        Output output(fds[1], files.err);
        output.line("lost");  // SIGPIPE would end the test program here
        EXPECT_TRUE(output.standardOutputFailed());
        output.line("dropped");
        output.errorLine("still reported");
    }
    ::close(fds[1]);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE raised while blocked stays pending and would strike once unblocked, so Output has
    // to leave none behind.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    EXPECT_EQ(files.stderrText(), "still reported\n");
}

}  // namespace
}  // namespace orvane::cli
