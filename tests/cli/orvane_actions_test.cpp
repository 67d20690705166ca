// The real binary: install, update, rollback, quit, dev build and catalog
// export, with their receipts, error lines and exit statuses. Releases are
// served by a loopback server; apps are installed into the home folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "cli/orvane_cli.hpp"
#include "cli_run.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/json/json_codec.hpp"
#include "core/json/json_document.hpp"
#include "core/platform/unique_fd.hpp"
#include "support/bundle_fixture.hpp"
#include "support/http/loopback_server.hpp"
#include "support/http/short_speed_window_client.hpp"
#include "support/stub_tool.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// The output without download percentages, which depend on how the bytes arrive.
std::string withoutPercentLines(const std::string& out) {
    // Lines are matched as UTF-8 bytes. The full-width brackets stand outside the character class,
    // so their bytes match as plain sequences. The opening "正在下载" line has no percentage at its
    // end and is kept.
    static const std::regex percent("^\\[下载中\\] .*（[0-9]+%）$");
    std::string kept;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        // A last line without a line break is still taken, and it gains one in the result. `start`
        // then lies past the end, which stops the loop.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        if (!std::regex_match(line, percent)) kept += line + "\n";
        start = end + 1;
    }
    return kept;
}

// Reads the version by text search, so the property list must be XML and must hold the key with a
// string value after it.
std::string installedVersion(const fs::path& bundle) {
    const std::string plist = readFile(bundle / "Contents" / "Info.plist");
    const std::size_t key = plist.find("CFBundleShortVersionString");
    // Searching from the key skips the strings of earlier entries; 8 is the length of "<string>",
    // so `open` is where the value begins.
    const std::size_t open = plist.find("<string>", key) + 8;
    return plist.substr(open, plist.find("</string>", open) - open);
}

class OrvaneActions : public ::testing::Test {
protected:
    // Declaration order matters: `home` is built from the path of `dir`, so `dir` must come first.
    // Destruction runs the other way round, so the folder is still there while the server and the
    // home are torn down.
    TempDir dir;
    CliHome home{dir.path()};
    LoopbackServer server{LoopbackServer::Scheme::http};

    // The catalog offers Fennic (a built-in tool, so local refreshes list it
    // too) at `version`, zipped from a fixture bundle. (The demo of
    // scripts/run uses the other built-in tool, so the two can run side by
    // side: an install quits the running app of its bundle identifier.)
    void publishFennic(const std::string& version, const std::optional<std::string>& wrongDigest = std::nullopt) {
        const fs::path stage = dir / ("stage-" + version);
        const fs::path bundle = writeAppBundle(stage, {"Fennic.app", "app.fennic.mac", version, "Fennic", std::nullopt},
                                               ORVANE_FIXTURE_APP);
        const std::string digest = writeZippedBundle(bundle, stage / "Fennic.zip");
        const std::string path = "/fennic-" + version + ".zip";
        server.serve(path, readFile(stage / "Fennic.zip"), 200, "application/zip");
        server.serve(
            "/catalog.json",
            catalogDocument({catalogEntry("fennic", "app.fennic.mac", "Fennic", "Fennic", "Fennic.app",
                                          zipRelease(version, server.url(path), wrongDigest.value_or(digest)))}));
    }

    void SetUp() override {
        // The preferences hold just the address, so a test may publish the catalog later, as long
        // as it does so before the run that needs it. Tests that need other settings write the
        // file again.
        home.writePreferences(localPreferences({catalogSource("loopback", "回环源", server.url("/catalog.json"))}));
    }

    fs::path fennicBundle() const { return home.applications() / "Fennic.app"; }
};

// One story in which each step needs the one before: install 1.0.0, offer and install 1.1.0, then
// return to 1.0.0 from the backup that the update made.
TEST_F(OrvaneActions, InstallUpdateAndRollback) {
    publishFennic("1.0.0");
    const CliResult install = runOrvane(home, {"install", "fennic"});
    EXPECT_EQ(install.status, 0);
    EXPECT_EQ(install.err, "");
    // There is no backup line here, since a first install has no older bundle to keep. The update
    // below prints one between the signature check and the replacement.
    EXPECT_EQ(withoutPercentLines(install.out),
              "[下载中] 正在下载 v1.0.0…\n"
              "[校验签名] 正在校验 SHA-256 完整性…\n"
              "[解包中] 正在静默解包 ZIP…\n"
              "[校验签名] 正在验证应用签名完整性…\n"
              "[原子替换中] 正在原子替换 Fennic.app…\n"
              "[已完成] 已安装 v1.0.0\n"
              "已安装 Fennic v1.0.0\n");
    EXPECT_EQ(installedVersion(fennicBundle()), "1.0.0");

    publishFennic("1.1.0");
    // Options are exact words: "--ALL" is not one of update's, so it is a usage error.
    const CliResult capitals = runOrvane(home, {"update", "--ALL"});
    EXPECT_EQ(capitals.status, 2);
    EXPECT_EQ(capitals.out, "");
    EXPECT_EQ(capitals.err, "用法：orvane update [<tool-id>|--all]\n");

    // Without an operand, `update` handles all tools, just as "--all" does. That this run still
    // finds 1.0.0 to replace also shows that the usage error above changed nothing.
    const CliResult updateAll = runOrvane(home, {"update"});
    EXPECT_EQ(updateAll.status, 0);
    EXPECT_EQ(withoutPercentLines(updateAll.out),
              "[下载中] 正在下载 v1.1.0…\n"
              "[校验签名] 正在校验 SHA-256 完整性…\n"
              "[解包中] 正在静默解包 ZIP…\n"
              "[校验签名] 正在验证应用签名完整性…\n"
              "[备份旧版] 正在备份当前版本以便随时回滚…\n"
              "[原子替换中] 正在原子替换 Fennic.app…\n"
              "[已完成] 已安装 v1.1.0\n"
              "已全部更新 1 款工具\n");
    EXPECT_EQ(installedVersion(fennicBundle()), "1.1.0");

    // Having nothing to update counts as success: status 0 and a single line without any progress.
    const CliResult nothingLeft = runOrvane(home, {"update", "--all"});
    EXPECT_EQ(nothingLeft.status, 0);
    EXPECT_EQ(nothingLeft.out, "所有已安装工具均已是最新版本\n");

    // Rollback refreshes locally: Fennic is listed by the built-in catalog.
    const CliResult rollback = runOrvane(home, {"rollback", "Fennic"});
    EXPECT_EQ(rollback.status, 0);
    EXPECT_EQ(rollback.err, "");
    // Compared unfiltered, because a rollback downloads nothing. It backs up the current 1.1.0
    // before putting 1.0.0 in place, so the version being left is kept too.
    EXPECT_EQ(rollback.out,
              "[回滚中] 正在回滚至 v1.0.0…\n"
              "[备份旧版] 正在备份当前版本以便随时回滚…\n"
              "[原子替换中] 正在原子替换 Fennic.app…\n"
              "[已完成] 已安装 v1.0.0\n"
              "已将 Fennic 回滚至 v1.0.0\n");
    EXPECT_EQ(installedVersion(fennicBundle()), "1.0.0");
    const CliResult status = runOrvane(home, {"status"});
    // The text is cut before the third line, whose backup size depends on the fixture bundle. The
    // two managed tools are the built-in ones. No update is counted although the loopback catalog
    // still offers 1.1.0, since this command does not take that catalog into account.
    EXPECT_EQ(status.out.substr(0, status.out.find("历史")),
              "Orvane Tools\n已纳管工具：2 | 已安装：1 | 可更新：0 | 本地源码仓：0\n");
}

TEST_F(OrvaneActions, FailedActionsPrintTheirMessageAndEndWithOne) {
    publishFennic("1.0.0", std::string(64, 'a'));
    const CliResult badDigest = runOrvane(home, {"install", "FENNIC"});
    EXPECT_EQ(badDigest.status, 1);
    EXPECT_EQ(badDigest.err, "");
    // The progress printed before the failing step stays; the message is the last line.
    EXPECT_EQ(
        withoutPercentLines(badDigest.out).rfind("[下载中] 正在下载 v1.0.0…\n[校验签名] 正在校验 SHA-256 完整性…\n", 0),
        0u)
        << badDigest.out;
    EXPECT_NE(badDigest.out.find("SHA-256"), std::string::npos);
    EXPECT_FALSE(fs::exists(fennicBundle()));

    const std::vector<std::pair<std::vector<std::string>, std::string>> notFound{
        {{"install", "nope"}, "未找到工具：nope\n"},
        {{"update", "nope"}, "未找到工具：nope\n"},
        {{"rollback", "nope"}, "未找到工具：nope\n"},
        {{"dev", "build", "nope"}, "未找到对应的本地源码项目：nope\n"},
        // Listed but built nowhere.
        {{"dev", "build", "pintra"}, "未找到对应的本地源码项目：pintra\n"},
    };
    for (const auto& [args, message] : notFound) {
        const CliResult run = runOrvane(home, args);
        EXPECT_EQ(run.status, 1) << message;
        EXPECT_EQ(run.out, message);
        EXPECT_EQ(run.err, "") << message;
    }
    const CliResult noBackup = runOrvane(home, {"rollback", "pintra"});
    EXPECT_EQ(noBackup.status, 1);
    EXPECT_FALSE(noBackup.out.empty());
    EXPECT_EQ(noBackup.out.find('['), std::string::npos) << "no progress before the failure: " << noBackup.out;
}

// A download that trickles ends with its reason as the last line. The command
// runs in this process, on an engine whose client shortens the download's
// speed window, so the floor acts in a moment.
TEST_F(OrvaneActions, ATricklingDownloadFailsWithItsReason) {
    server.serveTrickle("/fennic-1.0.0.zip", std::chrono::milliseconds(50), 10'000'000);
    const std::string url = server.url("/fennic-1.0.0.zip");
    server.serve("/catalog.json", catalogDocument({catalogEntry("fennic", "app.fennic.mac", "Fennic", "Fennic",
                                                                "Fennic.app", zipRelease("1.0.0", url, ""))}));
    const auto http = std::make_shared<ShortSpeedWindowClient>(std::chrono::milliseconds(400));
    AtomicFileStore store(home.dataDirectory());
    InstallerPlatform installerPlatform;
    installerPlatform.httpClient = http;
    const ToolsEngine engine(
        store, CatalogLoader(http), AppScanner(std::vector<fs::path>{home.applications()}),
        AtomicInstaller(store, dir / "system-applications", home.applications(), std::move(installerPlatform)),
        LocalWorkspaceEngine());
    const fs::path outFile = dir / "out.txt", errFile = dir / "err.txt";
    const platform::UniqueFd out(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const platform::UniqueFd err(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid() && err.valid());
    cli::Output output(out.get(), err.get());

    const auto status =
        cli::OrvaneCLI(engine, output).run(cli::parseCommandLine({"install", "fennic"}), engine.loadPreferences());
    EXPECT_EQ(status, cli::ExitStatus::failure);
    EXPECT_EQ(withoutPercentLines(readFile(outFile)), "[下载中] 正在下载 v1.0.0…\n下载速度过慢，已中止：" + url + "\n");
    EXPECT_EQ(readFile(errFile), "");
    EXPECT_FALSE(fs::exists(fennicBundle()));
}

// A catalog's name cannot print a line of its own nor turn text around.
TEST_F(OrvaneActions, OutsideTextCannotForgeLines) {
    // The name holds a line break followed by an imitation of a progress line, then U+202E and
    // U+2066, two characters that change the direction in which text is displayed.
    const std::string hostile = "Fennic\r\n[已完成] 假的一行\u202E\u2066";
    const fs::path stage = dir / "stage";
    const fs::path bundle =
        writeAppBundle(stage, {"Fennic.app", "app.fennic.mac", "1.0.0", "Fennic", std::nullopt}, ORVANE_FIXTURE_APP);
    const std::string digest = writeZippedBundle(bundle, stage / "Fennic.zip");
    server.serve("/fennic.zip", readFile(stage / "Fennic.zip"), 200, "application/zip");
    server.serve("/catalog.json",
                 catalogDocument({catalogEntry("fennic", "app.fennic.mac", hostile, "Fennic", "Fennic.app",
                                               zipRelease("1.0.0", server.url("/fennic.zip"), digest))}));

    const CliResult install = runOrvane(home, {"install", "fennic"});
    EXPECT_EQ(install.status, 0);
    // Both runs are finished before the loop body starts, because the braced list is built first.
    // "--remote" makes `list` read the loopback catalog, where the odd name is.
    for (const CliResult& run : {install, runOrvane(home, {"list", "--remote"})}) {
        EXPECT_EQ(run.out.find("\n[已完成] 假的一行"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\u202E"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("\u2066"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("Fennic\\x0D\\x0A[已完成] 假的一行\\u202E\\u2066"), std::string::npos) << run.out;
    }
}

// Quit lists tools by a local refresh; in developer mode the projects are
// among them. Running apps are found by bundle identifier across the
// machine, so the identifiers are this test's own.
TEST_F(OrvaneActions, QuitMatchesIdAndNamesAndNeverForcesAll) {
    // The process id keeps the identifiers of two simultaneous test runs apart, so neither closes
    // the other's apps.
    const std::string suffix = std::to_string(::getpid());
    const fs::path workspace = dir / "workspace";
    struct Tool {
        std::string folder, bundleId, nameEn;
        std::optional<std::string> nameZh;
    };
    // Sketchpad has a Chinese name and Notes has none, so the receipts below cover both the
    // Chinese name and the fall back to the English one.
    const std::vector<Tool> tools{{"Sketchpad", "com.example.sketchpad." + suffix, "Sketchpad", "速写板"},
                                  {"Notes", "com.example.notes." + suffix, "Notes", std::nullopt}};
    for (const Tool& tool : tools) {
        const fs::path project = workspace / tool.folder;
        writeFile(project / "Package.swift", "// swift-tools-version:5.9\n");
        writeFile(project / "scripts" / "build-app.sh", "echo build\n");
        // The project and the installed app get the same bundle identifier, which ties a listed
        // project to the app that has to be closed.
        writeFile(project / "Resources" / "Info.plist",
                  serialisePlist(textDictionary({{"CFBundleIdentifier", tool.bundleId}, {"CFBundleName", tool.nameEn}}),
                                 false));
        if (tool.nameZh) {
            // The Chinese display name is read from the project's localised strings file, not from
            // Info.plist.
            writeFile(project / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                      "\"CFBundleDisplayName\" = \"" + *tool.nameZh + "\";\n");
        }
        writeAppBundle(home.applications(), {tool.folder + ".app", tool.bundleId, "1.0.0", tool.nameEn, std::nullopt},
                       ORVANE_FIXTURE_APP);
    }
    // No catalog sources are configured, so the two projects can be listed through the workspace
    // folder and developer mode alone.
    AppPreferences preferences = localPreferences({});
    preferences.developerModeEnabled = true;
    preferences.workspacePaths = {workspace.string()};
    home.writePreferences(preferences);
    const fs::path sketchExe = home.applications() / "Sketchpad.app" / "Contents" / "MacOS" / "Sketchpad";
    const fs::path notesExe = home.applications() / "Notes.app" / "Contents" / "MacOS" / "Notes";

    // Neither bundle identifiers nor names of tools that are not listed.
    for (const std::string& operand : {tools[0].bundleId, std::string("nope")}) {
        const CliResult run = runOrvane(home, {"quit", operand});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "未找到工具：" + operand + "\n");
    }

    // `stop` is another word for `quit`. A tool that is not running is no failure, so the status
    // is 0.
    const CliResult notRunning = runOrvane(home, {"stop", "notes"});
    EXPECT_EQ(notRunning.status, 0);
    EXPECT_EQ(notRunning.out, "Notes 当前未运行\n");
    EXPECT_EQ(runOrvane(home, {"stop", "fennic"}).out, "Fennic 当前未运行\n");  // listed, not installed

    {
        // Each block has its own process, so a later step does not depend on how an earlier one
        // ended.
        RunningApp sketch(sketchExe);
        const CliResult byChineseName = runOrvane(home, {"stop", "速写板"});
        EXPECT_EQ(byChineseName.status, 0);
        EXPECT_EQ(byChineseName.out, "已发送关闭指令：速写板\n");
        // The command reports that the request was sent, not that the app is gone, so the test
        // waits for the process itself. The result is a wait status, to be read with the W*
        // macros.
        const int ended = sketch.waitForExit();
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "asked politely, it quits by itself";
    }
    {
        RunningApp sketch(sketchExe);
        // The name matches in any case, the extra word "x" is ignored, and "--force" is found even
        // after it.
        const CliResult forced = runOrvane(home, {"quit", "SKETCHPAD", "x", "--force"});
        EXPECT_EQ(forced.status, 0);
        EXPECT_EQ(forced.out, "已发送关闭指令：速写板\n");
        const int ended = sketch.waitForExit();
        // SIGKILL cannot be caught, so ending by that signal tells a forced end from a polite one,
        // which exits with 0.
        EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL);
    }
    {
        // "--force" before the tool id means the same.
        RunningApp sketch(sketchExe);
        const CliResult forcedFirst = runOrvane(home, {"quit", "--force", "sketchpad"});
        EXPECT_EQ(forcedFirst.status, 0);
        EXPECT_EQ(forcedFirst.err, "");
        EXPECT_EQ(forcedFirst.out, "已发送关闭指令：速写板\n");
        const int ended = sketch.waitForExit();
        EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGKILL);
    }
    {
        RunningApp sketch(sketchExe);
        RunningApp notes(notesExe);
        // "--force" is accepted next to "--all" but has no effect: both apps are counted, and both
        // exit with 0 below instead of being killed.
        const CliResult all = runOrvane(home, {"quit", "--all", "--force"});
        EXPECT_EQ(all.status, 0);
        EXPECT_EQ(all.out, "已关闭 2 款运行中的工具\n");
        for (RunningApp* app : {&sketch, &notes}) {
            const int ended = app->waitForExit();
            EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "--all never forces";
        }
    }
    // With nothing running, "--all" is still a success and reports a count of 0.
    const CliResult none = runOrvane(home, {"stop", "--all"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "已关闭 0 款运行中的工具\n");
}

TEST_F(OrvaneActions, DevBuildReceipts) {
    const fs::path workspace = dir / "workspace";
    const fs::path project = workspace / "Notes";
    writeFile(project / "Package.swift", "// swift-tools-version:5.9\n");
    writeFile(project / "Resources" / "Info.plist",
              serialisePlist(textDictionary({{"CFBundleIdentifier", "com.example.notes"}, {"CFBundleName", "Notes"}}),
                             false));
    const std::string fixture = ORVANE_FIXTURE_APP;
    writeFile(project / "scripts" / "build-app.sh",
              "set -e\n"
              "echo \"compiling\"\n"
              "printf 'colour \\033[31mred\\033[0m\\n'\n"
              "mkdir -p dist/Notes.app/Contents/MacOS\n"
              "cp " +
                  shellQuoted(fixture) +
                  " dist/Notes.app/Contents/MacOS/Notes\n"
                  "cp Resources/Info.plist dist/Notes.app/Contents/Info.plist\n"
                  "echo done\n");
    AppPreferences preferences = localPreferences({});
    preferences.workspacePaths = {workspace.string()};
    home.writePreferences(preferences);

    const CliResult built = runOrvane(home, {"dev", "build", "notes"});
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(built.err, "");
    EXPECT_NE(built.out.find("[本地编译中] compiling\n"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("[本地编译中] colour \\x1B[31mred\\x1B[0m\n"), std::string::npos) << built.out;
    EXPECT_EQ(built.out.find('\x1b'), std::string::npos);
    EXPECT_TRUE(fs::exists(home.applications() / "Notes.app" / "Contents" / "MacOS" / "Notes"));

    // A failing script: the message keeps its own line break and the log's tail.
    writeFile(project / "scripts" / "build-app.sh", "echo first\necho second\nexit 3\n");
    const CliResult failed = runOrvane(home, {"dev", "build", "Notes"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out,
              "[本地编译中] 正在编译 Notes（arm64 release）…\n"
              "[本地编译中] first\n"
              "[本地编译中] second\n"
              "本地构建失败（退出码 3）：\nfirst\nsecond\n");
}

TEST_F(OrvaneActions, CatalogExport) {
    const fs::path workspace = dir / "workspace";
    // This project has no Info.plist, yet it is counted: the two built-in tools and this one make
    // the 3 in the receipt.
    writeFile(workspace / "Notes" / "Package.swift", "// swift-tools-version:5.9\n");
    writeFile(workspace / "Notes" / "scripts" / "build-app.sh", "echo build\n");
    AppPreferences preferences = localPreferences({});
    preferences.workspacePaths = {workspace.string()};
    home.writePreferences(preferences);
    // A working folder apart from the home shows that relative output paths are resolved against
    // the place where the command is started.
    const fs::path cwd = dir / "cwd";
    fs::create_directories(cwd);

    // Without a file name the export goes to catalog.json in the working folder, and the receipt
    // gives the full path.
    const CliResult plain = runOrvane(home, {"catalog", "export"}, cwd);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(plain.out, "已导出 3 款工具清单至 " + (cwd / "catalog.json").string() + "\n");
    // Reading the file back with the program's own decoder shows that the export is a valid
    // catalog, not merely that some file was written. The ASSERT lines stop the test before a
    // missing result is used.
    auto exported = json::decodeDocument<ToolCatalog>(readFile(cwd / "catalog.json"));
    ASSERT_TRUE(exported);
    ASSERT_EQ(exported->tools.size(), 3u);
    std::vector<std::string> ids;
    for (const ToolManifest& tool : exported->tools) ids.push_back(tool.id);
    // Sorting makes the check independent of the order in the exported document.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids[0], "fennic");
    EXPECT_EQ(ids[2], "pintra");  // and the local project between them

    // The folders "out" and "sub" do not exist yet; the export creates them.
    const CliResult nested = runOrvane(home, {"catalog", "export", "out/sub/c.json"}, cwd);
    EXPECT_EQ(nested.status, 0);
    EXPECT_EQ(nested.out, "已导出 3 款工具清单至 " + (cwd / "out" / "sub" / "c.json").string() + "\n");
    EXPECT_TRUE(fs::is_regular_file(cwd / "out" / "sub" / "c.json"));
}

// A place that cannot take the new document (a file-size cap, which holds for
// root too): the old file stays as it was and no temporary file is left.
TEST_F(OrvaneActions, FailedExportKeepsTheOldFile) {
    const fs::path folder = dir / "exports";
    const std::string old = "{\"old\": true}\n";
    writeFile(folder / "catalog.json", old);
    RawRunOptions options;
    options.fileSizeLimit = 64;
    options.workingDirectory = folder;
    const CliResult run = runOrvaneRaw(home, {"catalog", "export"}, options);
    EXPECT_FALSE(run.signal);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // It names the file asked for, not the hidden temporary file that failed.
    EXPECT_EQ(run.err, "导出失败：写入“" + (folder / "catalog.json").string() + "”失败：文件过大\n");
    EXPECT_EQ(readFile(folder / "catalog.json"), old);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"catalog.json"});

    // A parent that is a file cannot become a folder.
    const CliResult notAFolder = runOrvane(home, {"catalog", "export", (folder / "catalog.json" / "x.json").string()});
    EXPECT_EQ(notAFolder.status, 1);
    EXPECT_EQ(notAFolder.err,
              "导出失败：写入“" + (folder / "catalog.json" / "x.json").string() + "”失败：路径中有一项不是文件夹\n");
    EXPECT_EQ(readFile(folder / "catalog.json"), old);

    // A working folder deleted before the run: still the file asked for.
    struct RestoreCwd {
        fs::path old = fs::current_path();
        ~RestoreCwd() { fs::current_path(old); }
    } restore;
    fs::create_directories(dir / "gone");
    fs::current_path(dir / "gone");
    fs::remove(dir / "gone");
    const CliResult orphaned = runOrvane(home, {"catalog", "export"});
    EXPECT_EQ(orphaned.status, 1);
    EXPECT_EQ(orphaned.err, "导出失败：写入“catalog.json”失败：文件或文件夹不存在\n");
}

}  // namespace
}  // namespace orvane::testing
