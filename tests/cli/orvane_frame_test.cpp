// The real binary: help, usage errors, unknown commands and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli_run.hpp"
#include "core/json/json_document.hpp"
#include "core/models/catalog.hpp"
#include "support/http/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// Compared as a whole, down to the column spacing, so a change to the program's help text has to
// be made here as well.
const std::string kHelp =
    "Orvane Tools CLI (`orvane`)\n"
    "\n"
    "用法：\n"
    "  orvane status                        查看已安装工具、本地源码仓与备份概况\n"
    "  orvane list [--installed|--updates|--dev|--remote]\n"
    "                                       列出纳管的全部工具\n"
    "  orvane install <tool-id>             从软件源安全下载并原子安装工具\n"
    "  orvane update [<tool-id>|--all]      更新单个或全部工具\n"
    "  orvane rollback <tool-id>            1 秒原子回滚到上一个备份版本\n"
    "  orvane quit <tool-id|--all> [--force] 关闭单个或全部运行中的工具\n"
    "  orvane dev scan [workspace-path]     扫描本地 SwiftPM 工具项目\n"
    "  orvane dev build <tool-id>           编译签名本地项目并原地原子替换安装\n"
    "  orvane catalog export [output.json]  导出可发布至 orvane.example 的 catalog.json\n";

// Every file below `root`, for "wrote nothing" checks.
std::vector<std::string> filesBelow(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) out.push_back(entry.path().string());
    // The iterator gives no fixed order, so the list is sorted before two of them are compared.
    std::sort(out.begin(), out.end());
    return out;
}

class OrvaneFrame : public ::testing::Test {
protected:
    // `home` is built from the path of `dir` and so must be declared after it.
    TempDir dir;
    CliHome home{dir.path()};
    // Every refresh with remote catalogs would ask this server first.
    LoopbackServer server{LoopbackServer::Scheme::http};

    void SetUp() override {
        // The source works and is empty. A request count of 0 therefore means that the program
        // never asked, not that it failed to reach the server.
        server.serve("/catalog.json", catalogDocument({}));
        home.writePreferences(localPreferences({catalogSource("probe", "探测源", server.url("/catalog.json"))}));
    }
};

TEST_F(OrvaneFrame, HelpIsPrintedWholeAndChangesNothing) {
    const auto before = filesBelow(home.home());
    // The first element spells out its type so that the braced list can be deduced; it stands for
    // a run without arguments. Words after "help" are ignored.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"help"}, {"-h"}, {"--help"}, {"help", "install"}}) {
        const CliResult run = runOrvane(home, args);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, kHelp);
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(filesBelow(home.home()), before);
}

TEST_F(OrvaneFrame, UsageErrorsEndWithStatusTwoBeforeAnyWork) {
    // An empty operand counts as a missing one, and `stop` shows the usage of `quit`. For "-x
    // pintra" the valid id that follows does not rescue the call, and "--force" alone names no
    // tool to close.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"install"}, "用法：orvane install <tool-id>\n"},
        {{"install", ""}, "用法：orvane install <tool-id>\n"},
        {{"rollback"}, "用法：orvane rollback <tool-id>\n"},
        {{"quit"}, "用法：orvane quit <tool-id | --all>\n"},
        {{"stop"}, "用法：orvane quit <tool-id | --all>\n"},
        {{"stop", ""}, "用法：orvane quit <tool-id | --all>\n"},
        {{"dev"}, "用法：orvane dev <scan [path] | build <tool-id>>\n"},
        {{"dev", "build"}, "用法：orvane dev build <tool-id>\n"},
        {{"catalog"}, "用法：orvane catalog export [output.json]\n"},
        {{"catalog", "import", "x.json"}, "用法：orvane catalog export [output.json]\n"},
        {{"update", ""}, "用法：orvane update [<tool-id>|--all]\n"},
        // An operand that looks like an option is never taken for a tool id or a file name.
        {{"install", "--help"}, "用法：orvane install <tool-id>\n"},
        {{"install", "-x", "pintra"}, "用法：orvane install <tool-id>\n"},
        {{"update", "--help"}, "用法：orvane update [<tool-id>|--all]\n"},
        {{"update", "--ALL"}, "用法：orvane update [<tool-id>|--all]\n"},
        {{"rollback", "-h"}, "用法：orvane rollback <tool-id>\n"},
        {{"quit", "--help"}, "用法：orvane quit <tool-id | --all>\n"},
        {{"stop", "--force"}, "用法：orvane quit <tool-id | --all>\n"},
        {{"dev", "--help"}, "用法：orvane dev <scan [path] | build <tool-id>>\n"},
        {{"dev", "scan", "--help"}, "用法：orvane dev <scan [path] | build <tool-id>>\n"},
        {{"dev", "build", "--help"}, "用法：orvane dev build <tool-id>\n"},
        {{"catalog", "export", "--help"}, "用法：orvane catalog export [output.json]\n"},
    };
    const auto before = filesBelow(home.home());
    for (const auto& [args, usage] : cases) {
        const CliResult run = runOrvane(home, args, home.home());  // where an export would land
        EXPECT_EQ(run.status, 2) << usage;
        EXPECT_EQ(run.err, usage);
        EXPECT_EQ(run.out, "") << usage;
    }
    // No request and no new file: the arguments are refused before the catalogs are refreshed or
    // anything is written.
    EXPECT_EQ(server.requestCount("/catalog.json"), 0u);
    EXPECT_EQ(filesBelow(home.home()), before);
}

TEST_F(OrvaneFrame, UnknownCommandsAndSubcommands) {
    // Commands are matched with their exact case, so "HELP" is unknown too. The error goes to
    // standard error and the help to standard output, still with status 2.
    for (const char* word : {"HELP", "Status", "LIST", "uninstall"}) {
        const CliResult run = runOrvane(home, {word, "x"});
        EXPECT_EQ(run.status, 2) << word;
        EXPECT_EQ(run.err, std::string("未知命令：") + word + "\n");
        EXPECT_EQ(run.out, kHelp) << word;
    }
    // A hostile word cannot drive the terminal either.
    const CliResult escaped = runOrvane(home, {"\x1b[2J"});
    EXPECT_EQ(escaped.err, "未知命令：\\x1B[2J\n");

    // An empty subcommand is treated as an unknown one, whereas `dev` with no further word at all
    // gives the usage line. Neither prints the help.
    for (const char* word : {"foo", ""}) {
        const CliResult sub = runOrvane(home, {"dev", word});
        EXPECT_EQ(sub.status, 2);
        EXPECT_EQ(sub.err, std::string("未知子命令：dev ") + word + "\n");
        EXPECT_EQ(sub.out, "");
    }
    EXPECT_EQ(server.requestCount("/catalog.json"), 0u);
}

TEST_F(OrvaneFrame, WarningsOfFailingSourcesAreNeverPrinted) {
    // Two ways to fail: an address for which the server has no document, and a local file that
    // does not exist.
    home.writePreferences(localPreferences({catalogSource("gone", "失效源", server.url("/missing.json")),
                                            catalogSource("file", "坏文件", "file:///nonexistent/catalog.json")}));
    const CliResult run = runOrvane(home, {"list", "--remote"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The built-in tools are still listed, so failing sources cost neither the rows nor the status
    // 0.
    EXPECT_EQ(run.out,
              "fennic       Fennic (Fennic)  未安装\n"
              "pintra       Pintra画板 (Pintra)  未安装\n");
    // Shows that the source was really asked, and once, so the silence above is not due to a
    // skipped refresh.
    EXPECT_EQ(server.requestCount("/missing.json"), 1u);
}

TEST_F(OrvaneFrame, AClosedStandardOutputEndsQuietlyWithFailure) {
    RawRunOptions options;
    // Writing to a pipe without a reader raises SIGPIPE, which would end the process by default.
    // The checks below require an ordinary exit with status 1 and no message instead.
    options.standardOutputReaderClosed = true;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"help"}, {"status"}}) {
        const CliResult run = runOrvaneRaw(home, args, options);
        EXPECT_FALSE(run.signal) << "ended by signal " << run.signal.value_or(0);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "") << args[0];
    }
    // A usage error writes nothing on standard output, so its status stays 2.
    EXPECT_EQ(runOrvaneRaw(home, {"install"}, options).status, 2);
}

// A full disk is not a reader that left: the lost output is said, once.
TEST_F(OrvaneFrame, OutputLostOtherwiseIsSaidOnceOnStandardError) {
    RawRunOptions options;
    // On Linux every write to /dev/full fails with "no space left on device", which imitates a
    // full disk without filling one.
    options.standardOutputFile = "/dev/full";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"}, {"help"}, {"status"}}) {
        const CliResult run = runOrvaneRaw(home, args, options);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_EQ(run.err, "无法写入标准输出：No space left on device\n") << args[0];
    }
}

// A closed standard descriptor gets /dev/null, so nothing the program opens
// later (a catalog's temporary file, libcurl's sockets) receives its lines.
TEST_F(OrvaneFrame, ClosedStandardDescriptorsBecomeDevNull) {
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);
    RawRunOptions options;
    options.workingDirectory = cwd;
    // A newly opened file gets the lowest free descriptor. With 1 closed, the export's file could
    // take that number and receive the receipt meant for standard output.
    for (const std::vector<int>& closed : {std::vector<int>{1}, {0, 1}, {0, 1, 2}}) {
        options.closedDescriptors = closed;
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"help"}, {"status"}, {"catalog", "export", "c.json"}}) {
            const CliResult run = runOrvaneRaw(home, args, options);
            // Output sent to /dev/null counts as written, so the status is 0 here, unlike with a
            // closed pipe or a full disk.
            EXPECT_EQ(run.status, 0) << args[0] << " with " << closed.size() << " closed";
            EXPECT_EQ(run.err, "") << args[0];
        }
        // Decoding fails if printed lines have got into the document, so this is the check that
        // the descriptors were kept apart.
        EXPECT_TRUE(json::decodeDocument<ToolCatalog>(readFile(cwd / "c.json")).hasValue());
        // Removed so that the next round cannot pass on the file left by this one.
        fs::remove(cwd / "c.json");
    }
    // Standard error closed too: the error line goes nowhere, the status still says it.
    options.closedDescriptors = {2};
    EXPECT_EQ(runOrvaneRaw(home, {"install"}, options).status, 2);
}

// A preferences file that is there but unusable is said once and left as it is.
TEST_F(OrvaneFrame, UnusablePreferencesAreSaidAndLeftAlone) {
    const fs::path preferences = home.dataDirectory() / "preferences.json";
    const std::string kWarning = "警告：偏好设置文件无法使用，本次按默认设置运行（文件未作改动）：";
    // A document that breaks off, a value of the wrong type and an empty file: all three are
    // reported as unreadable, with the same opening words.
    const std::vector<std::pair<std::string, std::string>> broken{
        {"{\"sources\": [", "无法读取“" + preferences.string() + "”："},
        {"{\"developerModeEnabled\": \"yes\"}", "无法读取“" + preferences.string() + "”："},
        {"", "无法读取“" + preferences.string() + "”："},
    };
    for (const auto& [bytes, start] : broken) {
        writeFile(preferences, bytes);
        const auto before = filesBelow(home.home());
        for (const std::vector<std::string>& args : {std::vector<std::string>{"help"}, {"list"}}) {
            const CliResult run = runOrvane(home, args);
            EXPECT_EQ(run.status, 0) << bytes;
            ASSERT_EQ(run.err.rfind(kWarning + start, 0), 0u) << run.err;
            // The first line break is also the last character, which means exactly one line.
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        }
        // filesBelow compares paths alone, so the bytes are checked here: running with default
        // settings must not save those defaults over the user's file.
        EXPECT_EQ(readFile(preferences), bytes);
        EXPECT_EQ(filesBelow(home.home()), before);
    }
    // Not a file at all: reading it fails as such.
    fs::remove(preferences);
    // A folder takes the file's place, so the read itself fails and the message has the wording
    // for a failed read, not the one for unusable content.
    fs::create_directories(preferences);
    const CliResult folder = runOrvane(home, {"status"});
    EXPECT_EQ(folder.status, 0);
    EXPECT_EQ(folder.err.rfind(kWarning + "读取“" + preferences.string() + "”失败：", 0), 0u) << folder.err;

    // A good file, or none, says nothing.
    fs::remove(preferences);
    EXPECT_EQ(runOrvane(home, {"list"}).err, "");
    home.writePreferences(localPreferences({}));
    EXPECT_EQ(runOrvane(home, {"list"}).err, "");
}

}  // namespace
}  // namespace orvane::testing
