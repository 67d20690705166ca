// The real binary: status, list and dev scan against temporary homes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "cli_run.hpp"
#include "core/platform/process/process_runner.hpp"
#include "support/bundle_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// A buildable project folder: Package.swift, a build script, declared names.
fs::path writeProject(const fs::path& root, const std::string& folder, const std::optional<std::string>& bundleId,
                      const std::optional<std::string>& nameEn, const std::optional<std::string>& nameZh,
                      const std::string& buildScript = "echo build\n") {
    const fs::path dir = root / folder;
    writeFile(dir / "Package.swift", "// swift-tools-version:5.9\n");
    writeFile(dir / "scripts" / "build-app.sh", buildScript);
    std::map<std::string, std::string> info;
    // Only what the caller declares goes into the plist, and with neither an id nor an English
    // name no Info.plist is written at all.
    if (bundleId) info["CFBundleIdentifier"] = *bundleId;
    if (nameEn) info["CFBundleName"] = *nameEn;
    if (!info.empty()) writeFile(dir / "Resources" / "Info.plist", serialisePlist(textDictionary(info), false));
    if (nameZh) {
        writeFile(dir / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                  "\"CFBundleDisplayName\" = \"" + *nameZh + "\";\n");
    }
    return dir;
}

// The identity goes in with -c, which git takes only ahead of the subcommand, so commit works on a
// machine with no user configured. ASSERT_TRUE returns from this helper alone: after a failure the
// calling test is marked failed but runs on.
void git(const fs::path& folder, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-c", "user.name=Test", "-c", "user.email=test@example.invalid"});
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    auto outcome = platform::PosixProcessRunner().run("/usr/bin/git", arguments, options);
    ASSERT_TRUE(outcome && outcome->succeeded()) << (outcome ? outcome->standardError : "git did not start");
}

// Members are initialised in the order they are declared: home and catalogFile are built from dir,
// so dir has to stay first. That also makes it the last to be destroyed.
class OrvaneListing : public ::testing::Test {
protected:
    TempDir dir;
    CliHome home{dir.path()};
    fs::path catalogFile = dir / "catalog.json";

    // Makes tools the content of the one configured catalog source, which counts only in runs with
    // --remote. Just the three fields copied below are taken from preferences; anything else a
    // test sets there is dropped, so a further setting needs its own line here.
    void useCatalog(const std::vector<ToolManifest>& tools, AppPreferences preferences = {}) {
        writeFile(catalogFile, catalogDocument(tools));
        AppPreferences local = localPreferences({catalogSource("file", "本地文件源", "file://" + catalogFile.string())});
        local.workspacePaths = preferences.workspacePaths;
        local.developerModeEnabled = preferences.developerModeEnabled;
        local.pinnedToolIds = preferences.pinnedToolIds;
        home.writePreferences(local);
    }
    void install(const AppBundleShape& shape) { writeAppBundle(home.applications(), shape, ORVANE_FIXTURE_APP); }
};

TEST_F(OrvaneListing, StatusOnAnEmptyHome) {
    // No preferences are written first, so this runs on defaults. The two managed tools are the
    // built-in entries, and the extra arguments neither change the result nor cause an error.
    const CliResult run = runOrvane(home, {"status", "ignored", "--remote"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "Orvane Tools\n"
              "已纳管工具：2 | 已安装：0 | 可更新：0 | 本地源码仓：0\n"
              "历史回滚备份占用：0 字节\n");
    EXPECT_FALSE(fs::exists(home.dataDirectory()));
}

TEST_F(OrvaneListing, StatusCountsInstalledToolsProjectsAndBackups) {
    install({"Pintra.app", "app.pintra.mac", "0.1.0", "Pintra", std::nullopt});
    install({"Fennic.app", "app.fennic.mac", "9.0.0", "Fennic", std::nullopt});
    const fs::path workspace = dir / "workspace";
    // This id matches no built-in entry, so the project adds a third managed tool to the two
    // built-in ones. It has no installed app, hence 3 managed but 2 installed.
    writeProject(workspace, "Notes", "com.example.notes", "Notes", std::nullopt);
    AppPreferences preferences = localPreferences({});
    preferences.workspacePaths = {workspace.string()};
    home.writePreferences(preferences);
    // The snapshot folders are not there, so the total must come from the recorded sizes: 1500000
    // + 730000 = 2230000 bytes, printed as 2.2 MB.
    writeFile(home.dataDirectory() / "backups-index.json",
              R"({"schemaVersion":1,"metadata":{},"snapshots":[)"
              R"({"id":"s1","bundleId":"app.pintra.mac","appBundleName":"Pintra.app","version":"0.0.9",)"
              R"("createdAt":"2026-01-01T00:00:00Z","backupPath":"/nowhere/s1","sourceLabel":"测试","sizeBytes":1500000},)"
              R"({"id":"s2","bundleId":"app.pintra.mac","appBundleName":"Pintra.app","version":"0.0.8",)"
              R"("createdAt":"2025-01-01T00:00:00Z","backupPath":"/nowhere/s2","sourceLabel":"测试","sizeBytes":730000}]})");

    // Pintra 0.1.0 is behind the built-in 0.2.0; Fennic 9.0.0 is ahead of its release.
    const CliResult run = runOrvane(home, {"status"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "Orvane Tools\n"
              "已纳管工具：3 | 已安装：2 | 可更新：1 | 本地源码仓：1\n"
              "历史回滚备份占用：2.2 MB\n");
}

// Names in CJK and with emoji, a hostile catalog, running and dirty marks,
// and the filters, all in the engine's order.
TEST_F(OrvaneListing, ListLinesAndFilters) {
    const auto release = [](std::string version) {
        return zipRelease(std::move(version), "http://127.0.0.1:9/none.zip", std::string(64, '0'));
    };
    const fs::path workspace = dir / "workspace";
    // Project, catalog entry and installed app share com.example.sketch and have to come out as
    // one line rather than three.
    const fs::path sketchProject = writeProject(workspace, "sketch", "com.example.sketch", "Sketch", "速写板");
    git(sketchProject, {"init", "-q", "-b", "main"});
    git(sketchProject, {"add", "."});
    git(sketchProject, {"commit", "-q", "-m", "first"});
    // Written after the commit, so these three untracked files are the changes counted in [main
    // *3].
    writeFile(sketchProject / "new-a.txt", "a");
    writeFile(sketchProject / "new-b.txt", "b");
    writeFile(sketchProject / "new-c.txt", "c");
    writeProject(workspace, "lonely", "com.example.lonely", "Lonely", std::nullopt);

    // Running state is found by bundle identifier across the machine: this
    // test's own identifier keeps apps of tests running beside it out.
    const std::string evilId = "com.example.evil." + std::to_string(::getpid());
    AppPreferences preferences;
    preferences.workspacePaths = {workspace.string()};
    useCatalog({catalogEntry("sketch", "com.example.sketch", "速写板", "Sketch", "Sketch.app", release("2.0.0")),
                catalogEntry("表情😀工具和一个很长的名字", "com.example.emoji", "表情😀", "Emoji", "Emoji.app",
                             release("1.0.0")),
                catalogEntry("evil", evilId, "坏\x1b[2J名", "Evil\rName", "Evil.app", release("1.0.0")),
                catalogEntry("aaaaaaaaaaa😀b", "com.example.cut", "切", "Cut", "Cut.app", std::nullopt)},
               preferences);
    install({"Sketch.app", "com.example.sketch", "1.5.0", "Sketch", std::nullopt});
    install({"Evil.app", evilId, "1.0.0\x1b]0;x\x07", "Evil", std::nullopt});
    RunningApp evil(home.applications() / "Evil.app" / "Contents" / "MacOS" / "Evil");

    const CliResult all = runOrvane(home, {"list", "--remote"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    // Ids fill exactly 12 UTF-16 units, then one space follows. Eleven a's leave one unit, too
    // little for the two of the emoji, so a space takes its place; the long CJK id is cut after 的,
    // its emoji counting as two. lonely has no repository of its own and shows [git] where sketch
    // shows its branch.
    EXPECT_EQ(all.out,
              "sketch       速写板 (Sketch)  v1.5.0 [main *3]\n"
              "evil         坏\\x1B[2J名 (Evil\\x0DName)  v1.0.0\\x1B]0;x\\x07 ●运行中\n"
              "lonely       Lonely (Lonely)  未安装 [git]\n"
              "fennic       Fennic (Fennic)  未安装\n"
              "pintra       Pintra画板 (Pintra)  未安装\n"
              "aaaaaaaaaaa  切 (Cut)  未安装\n"
              "表情😀工具和一个很长的 表情😀 (Emoji)  未安装\n");

    const auto listed = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "list");
        const CliResult run = runOrvane(home, args);
        EXPECT_EQ(run.status, 0);
        std::string ids;
        // Collects the text before the first space of each line, giving "sketch,evil," for two
        // lines. The output must end in a newline: then at reaches the size and the loop stops,
        // whereas without it npos + 1 would wrap to 0 and start over.
        for (std::size_t at = 0; at < run.out.size(); at = run.out.find('\n', at) + 1) {
            ids += run.out.substr(at, run.out.find(' ', at) - at) + ",";
        }
        return ids;
    };
    EXPECT_EQ(listed({"--remote", "--installed"}), "sketch,evil,");
    // Filters narrow one another whatever their order: of the two installed tools only sketch is
    // behind its release, 1.5.0 against 2.0.0.
    EXPECT_EQ(listed({"--updates", "--remote", "--installed"}), "sketch,");
    EXPECT_EQ(listed({"--dev", "--remote"}), "sketch,lonely,");
    EXPECT_EQ(listed({"--remote", "--updates", "--dev"}), "sketch,");
    // Without --remote only the built-in catalog and the projects are known.
    EXPECT_EQ(listed({}), "sketch,lonely,fennic,pintra,");
    // sketch is still installed, but release 2.0.0 is known only from the remote catalog, so
    // without it there is no update to show.
    EXPECT_EQ(listed({"--installed", "--updates"}), "");
}

TEST_F(OrvaneListing, DevScanLines) {
    const fs::path workspace = dir / "workspace";
    const fs::path notes = writeProject(workspace, "notes", "com.example.notes", "Notes", "笔记");
    git(notes, {"init", "-q", "-b", "feature/🚀"});
    git(notes, {"add", "."});
    git(notes, {"commit", "-q", "-m", "first"});
    writeFile(notes / "Package.swift", "// changed\n");
    writeProject(workspace, "一个很长的项目文件夹名字超过十四个", std::nullopt, "Long", std::nullopt);
    writeProject(workspace, "abcdefghijklm😀", "com.example.emoji", "Emoji\x1b[1m", std::nullopt);
    writeFile(workspace / "not-a-project" / "README.md", "nothing to build\n");
    const fs::path other = dir / "other";
    writeProject(other, "Elsewhere", "com.example.elsewhere", "Elsewhere", std::nullopt);

    AppPreferences preferences = localPreferences({});
    preferences.workspacePaths = {workspace.string(), (dir / "missing").string()};
    home.writePreferences(preferences);

    const CliResult run = runOrvane(home, {"dev", "scan"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Folder names fill 14 UTF-16 units here: thirteen letters plus the emoji need 15, so the
    // emoji gives way to a space. The Chinese name wins over the English one, 笔记 over Notes, and a
    // project without a bundle id or repository still gets its line.
    EXPECT_EQ(run.out,
              "扫描到 3 个本地 Swift 工具项目：\n"
              "  - abcdefghijklm  Emoji\\x1B[1m  com.example.emoji  [-]\n"
              "  - 一个很长的项目文件夹名字超过 Long  (未声明 BundleID)  [-]\n"
              "  - notes          笔记  com.example.notes  [feature/🚀 *1]\n");

    // A path argument replaces the configured folders.
    const CliResult elsewhere = runOrvane(home, {"dev", "scan", other.string()});
    EXPECT_EQ(elsewhere.out,
              "扫描到 1 个本地 Swift 工具项目：\n"
              "  - Elsewhere      Elsewhere  com.example.elsewhere  [-]\n");
    // A folder that does not exist counts as holding no projects and is no error, just as the
    // missing configured folder above left stderr empty.
    const CliResult none = runOrvane(home, {"dev", "scan", (dir / "missing").string()});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "扫描到 0 个本地 Swift 工具项目：\n");
}

}  // namespace
}  // namespace orvane::testing
