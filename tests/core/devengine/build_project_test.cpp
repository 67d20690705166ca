/*
 * Runs buildProject against small shell scripts written into temporary folders and compares the
 * lines it hands on, the app path it returns and the error it gives. projectWithScript makes the
 * project record and its script on disk, and build passes them to the engine with a callback that
 * gathers the lines into a BuildRun. Tests that need a process group call the engine directly,
 * since build has no parameter for one. Two short tests at the start pin the tail text and the
 * error descriptions that the later expectations are built from.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/devengine/local_workspace_engine.hpp"
#include "core/devengine/tail_buffer.hpp"
#include "project_fixture.hpp"
#include "support/bundle_fixture.hpp"
#include "support/process_probe.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::isAlive;
using testing::RecordingRunner;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeFile;

// A project record whose build script is `script`, written without an execute bit.
LocalWorkspaceProject projectWithScript(const TempDir& dir, const std::string& script) {
    // Fields not set here keep their defaults. Nothing creates the Tool folder on its own; it
    // comes into being as a parent of the script written below.
    LocalWorkspaceProject project;
    project.id = "tool";
    project.folderName = "Tool";
    project.rootPath = (dir / "Tool").string();
    project.displayNameEn = "Tool";
    project.buildScriptPath = (dir / "Tool" / "scripts" / "build-app.sh").string();
    writeFile(project.buildScriptPath, script);
    ::chmod(project.buildScriptPath.c_str(), 0644);
    return project;
}

struct BuildRun {
    std::vector<std::string> lines;
    // Begins as an error so that a BuildRun can exist before the engine has returned; build always
    // overwrites it.
    Expected<fs::path, WorkspaceBuildError> result = unexpected(WorkspaceBuildError{});
};

BuildRun build(const LocalWorkspaceProject& project, const std::optional<std::string>& version = std::nullopt,
               const LocalWorkspaceEngine& engine = LocalWorkspaceEngine()) {
    BuildRun run;
    run.result = engine.buildProject(project, version, [&](const std::string& line) { run.lines.push_back(line); });
    return run;
}

TEST(TailBuffer, KeepsTheNewest40AndSummarisesTheLast12) {
    TailBuffer tail;
    EXPECT_EQ(tail.summary(), "");
    tail.append("only");
    EXPECT_EQ(tail.summary(), "only");
    // With "only" this makes 45 entries, five more than the 40 kept. The summary covers the last
    // 12, and 45 - 12 + 1 = 34 is where the expected text starts.
    for (int i = 2; i <= 45; ++i) tail.append("line " + std::to_string(i));
    std::string expected;
    for (int i = 34; i <= 45; ++i) expected += (i > 34 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(tail.summary(), expected);
}

TEST(WorkspaceBuildError, Descriptions) {
    EXPECT_EQ(WorkspaceBuildError::scriptNotFound("/p/scripts/build-app.sh").description(),
              "未找到构建脚本：/p/scripts/build-app.sh");
    EXPECT_EQ(WorkspaceBuildError::buildFailed(2, "a\nb").description(), "本地构建失败（退出码 2）：\na\nb");
    // The line break after the colon stays even when there is no output to show behind it.
    EXPECT_EQ(WorkspaceBuildError::buildFailed(-1, "").description(), "本地构建失败（退出码 -1）：\n");
    EXPECT_EQ(WorkspaceBuildError::builtAppNotFound("/p/dist").description(),
              "构建完成但未在 dist 目录找到 .app 产物：/p/dist");
}

TEST(BuildProject, AMissingScriptStartsNothing) {
    TempDir dir;
    LocalWorkspaceProject project = projectWithScript(dir, "");
    // The helper has just written the script, so it is taken away again. The project folder and
    // its scripts folder stay, which leaves the script as the one thing absent.
    fs::remove(project.buildScriptPath);
    auto runner = std::make_shared<RecordingRunner>(platform::ProcessResult{});
    auto run = build(project, std::nullopt, LocalWorkspaceEngine(runner));
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().kind, WorkspaceBuildError::Kind::scriptNotFound);
    EXPECT_EQ(run.result.error().description(), "未找到构建脚本：" + project.buildScriptPath);
    // The recorder would have noted a start, so an empty list shows that the script is checked for
    // before a process is launched.
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_TRUE(run.lines.empty());
}

TEST(BuildProject, AFailingScriptReportsEveryLineAndEndsWithItsTail) {
    TempDir dir;
    auto project = projectWithScript(dir, R"(
i=1
while [ $i -le 100 ]; do
  if [ $((i % 2)) -eq 0 ]; then echo "line $i" >&2; else echo "line $i"; fi
  [ $i -eq 50 ] && printf '   \n\t\n\n'
  i=$((i+1))
done
exit 2
)");
    auto run = build(project);
    std::vector<std::string> expected;
    for (int i = 1; i <= 100; ++i) expected.push_back("line " + std::to_string(i));
    EXPECT_EQ(run.lines, expected);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().kind, WorkspaceBuildError::Kind::buildFailed);
    EXPECT_EQ(run.result.error().exitCode, 2);
    std::string tail;
    // The description holds only the last 12 of the 100 lines, 89 to 100, oldest first and without
    // a closing newline, although the callback got every one.
    for (int i = 89; i <= 100; ++i) tail += (i > 89 ? "\n" : "") + ("line " + std::to_string(i));
    EXPECT_EQ(run.result.error().description(), "本地构建失败（退出码 2）：\n" + tail);
}

TEST(BuildProject, LinesArriveWholeHoweverTheScriptWritesThem) {
    TempDir dir;
    // Pauses between the writes make the pieces arrive in separate reads.
    auto project = projectWithScript(dir, R"(
printf 'par'; sleep 0.05; printf 'tial line\n'
printf '\344\270'; sleep 0.05; printf '\255\346\226\207\n'
printf 'bad \377 byte\r\n'
printf '  padded  \n' >&2
mkdir -p dist/Tool.app
printf 'last line without newline'
)");
    // The octal bytes 344 270 255 are the one character 中, cut after its second byte by the pause.
    // Octal 377 can't occur in UTF-8 and becomes U+FFFD, the carriage return goes, and the spaces
    // around "padded" are trimmed.
    auto run = build(project);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"partial line", "中文", "bad \xEF\xBF\xBD byte", "padded",
                                                   "last line without newline"}));
    ASSERT_TRUE(run.result) << run.result.error().description();
    EXPECT_EQ(*run.result, fs::path(project.rootPath) / "dist" / "Tool.app");
}

TEST(BuildProject, OutputWrittenAfterTheScriptEndsStillCounts) {
    TempDir dir;
    // The background subshell inherits the script's output, so the stream stays open after the
    // script has exited with 3. Reading has to go on until the stream closes, not just until the
    // exit, or "late" would be lost.
    auto project = projectWithScript(dir, "(sleep 0.3; echo late) &\necho early\nexit 3\n");
    auto run = build(project);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"early", "late"}));
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().description(), "本地构建失败（退出码 3）：\nearly\nlate");
}

TEST(BuildProject, RunsTheScriptWithBashInTheProjectFolder) {
    TempDir dir;
    // Not executable, and bash-only syntax: it is handed to bash as its one argument.
    auto project = projectWithScript(dir, R"sh(
[[ -n "$BASH_VERSION" ]] && echo bash
echo "arg0=$0 count=$#"
echo "cwd=$(pwd -P)"
mkdir -p dist && touch dist/Tool.APP
)sh");
    auto run = build(project);
    ASSERT_TRUE(run.result) << run.result.error().description();
    // The script sees its own path as $0 and a count of 0 because bash receives nothing after the
    // path. `pwd -P` resolves symbolic links, so the expected folder has to be made canonical too.
    EXPECT_EQ(run.lines, (std::vector<std::string>{"bash", "arg0=" + project.buildScriptPath + " count=0",
                                                   "cwd=" + fs::canonical(project.rootPath).string()}));
    EXPECT_EQ(*run.result, fs::path(project.rootPath) / "dist" / "Tool.APP");
}

TEST(BuildProject, SetsVersionOnlyForANonEmptyOverride) {
    TempDir dir;
    // `${VERSION-unset}` without a colon falls back only when the variable is unset. A VERSION set
    // to the empty text would print "[]", so the two states can be told apart.
    auto project = projectWithScript(dir, "echo \"[${VERSION-unset}]\"\nmkdir -p dist/T.app\n");
    struct Case {
        std::optional<std::string> inherited;
        std::optional<std::string> override;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "[unset]"},
        {std::nullopt, "2.0.1", "[2.0.1]"},
        {"9.9", std::nullopt, "[9.9]"},
        {"9.9", "", "[9.9]"},
        {"9.9", " 1.0 beta ", "[ 1.0 beta ]"},  // not trimmed (the log line is)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // The variable is set in the test's own process and reaches the script by inheritance. An
        // empty override must leave the inherited 9.9 in place, not replace it with an empty text.
        ScopedEnv env("VERSION", c.inherited);
        auto run = build(project, c.override);
        ASSERT_TRUE(run.result);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0], c.expected);
    }
}

TEST(BuildProject, ASuccessfulBuildWithoutAnAppFails) {
    TempDir dir;
    auto project = projectWithScript(dir, "echo built\n");
    auto run = build(project);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().description(),
              "构建完成但未在 dist 目录找到 .app 产物：" + (fs::path(project.rootPath) / "dist").string());
    // Now dist exists and has an entry, but with another extension, so the outcome must still be
    // builtAppNotFound.
    fs::create_directories(fs::path(project.rootPath) / "dist" / "Tool.dmg");
    run = build(project);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().kind, WorkspaceBuildError::Kind::builtAppNotFound);
}

TEST(BuildProject, AScriptEndedBySignalFailsWithTheSignalNumber) {
    TempDir dir;
    // $$ is the bash that runs the script, so it kills itself. The plain signal number 9 is
    // reported, not the 128 + 9 = 137 a shell would show for a child.
    auto project = projectWithScript(dir, "echo going\nkill -KILL $$\n");
    auto run = build(project);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().description(), "本地构建失败（退出码 9）：\ngoing");
}

TEST(BuildProject, AShellThatCannotStartIsAnError) {
    TempDir dir;
    auto project = projectWithScript(dir, "echo never\n");
    // The third argument is the shell to run. Nothing creates this path, so the start itself
    // fails, which is a different error kind from a script that ran and failed.
    LocalWorkspaceEngine engine(nullptr, kGitToolPath, dir / "no-bash");
    auto run = build(project, std::nullopt, engine);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().kind, WorkspaceBuildError::Kind::processStart);
    // rfind with position 0 tests for a prefix. The reason after the colon is left open, as only
    // the path part is fixed.
    EXPECT_EQ(run.result.error().description().rfind("无法启动 " + (dir / "no-bash").string() + "：", 0), 0u);
    EXPECT_TRUE(run.lines.empty());
}

// Whether `pid` names a live (not zombie) process.
TEST(BuildProject, AHandedInProcessGroupEndsTheScriptAndWhatItStarted) {
    TempDir dir;
    // The background sleep keeps running unless its whole group is ended.
    auto project = projectWithScript(dir, "sleep 1000 >/dev/null 2>&1 &\necho \"$!\"\nwait\n");
    auto group = std::make_shared<platform::ProcessGroup>();
    std::promise<void> started;
    // Waits for the first line before ending the group. That line is printed after the background
    // sleep has started, so both processes exist when the signal is sent.
    std::thread quitter([&, ready = started.get_future()]() mutable {
        ready.wait();
        group->terminate();
    });
    std::vector<std::string> lines;
    auto result = LocalWorkspaceEngine().buildProject(
        project, std::nullopt,
        [&](const std::string& line) {
            lines.push_back(line);
            // A promise can be fulfilled only once and a second set_value throws, hence the check
            // for the first line.
            if (lines.size() == 1) started.set_value();
        },
        group);
    // Joined ahead of the assertions because a failing ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    quitter.join();
    ASSERT_EQ(lines.size(), 1u);
    // The single line is $!, the process id of the background sleep.
    const pid_t background = static_cast<pid_t>(std::stol(lines[0]));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description(), "本地构建失败（退出码 " + std::to_string(SIGTERM) + "）：\n" + lines[0]);
    // A signalled process can remain visible for a moment, so this polls up to 200 times 10 ms,
    // two seconds in all.
    for (int i = 0; i < 200 && isAlive(background); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bool survived = isAlive(background);
    // Without this a failing test would leave a sleep of 1000 seconds behind.
    if (survived) testing::killIfStillRunning(background, "sleep");
    EXPECT_FALSE(survived);
}

TEST(BuildProject, TheScriptLeadsItsOwnGroupOnlyWithAHandle) {
    TempDir dir;
    // The fifth field of /proc/<pid>/stat is the process group id. Cutting at spaces works because
    // the process name in the second field, bash, has none. The T.app folder lets the build
    // succeed.
    auto project = projectWithScript(dir, "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\"\nmkdir -p dist/T.app\n");
    auto groupOf = [&](std::shared_ptr<platform::ProcessGroup> group) {
        std::vector<std::string> lines;
        auto result = LocalWorkspaceEngine().buildProject(
            project, std::nullopt, [&](const std::string& line) { lines.push_back(line); }, std::move(group));
        EXPECT_TRUE(result);
        long pid = 0;
        long pgid = 0;
        // Both ids stay 0 unless exactly one line came, so the checks below fail instead of
        // reading an element that isn't there.
        if (lines.size() == 1) std::istringstream(lines[0]) >> pid >> pgid;
        return std::pair(pid, pgid);
    };
    auto [ownPid, ownGroup] = groupOf(std::make_shared<platform::ProcessGroup>());
    EXPECT_GT(ownPid, 0);
    // A group leader is the process whose id equals its group id. Without a handle the script
    // stays in the test program's own group, as the last check shows.
    EXPECT_EQ(ownGroup, ownPid);
    auto [pid, group] = groupOf(nullptr);
    EXPECT_GT(pid, 0);
    EXPECT_EQ(group, ::getpgrp());
}

}  // namespace
}  // namespace orvane
