/*
 * Builds project folders and git repositories in temporary directories and checks the records the
 * workspace engine derives from them. Scan tests use RecordedEngine, whose git is a recorder, so
 * they depend on files alone; the git tests run the real program or a stub script in its place.
 * The expectations mostly pin an order of preference, by adding stronger sources beside weaker
 * ones and inspecting again. The static helpers for the built app, the icon and the tagline are
 * also called directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/devengine/local_workspace_engine.hpp"
#include "core/discovery/text_encoding.hpp"
#include "core/text/unicode_text.hpp"
#include "project_fixture.hpp"
#include "support/bundle_fixture.hpp"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using testing::commitAll;
using testing::git;
using testing::RecordingRunner;
using testing::ScopedEnv;
using testing::TempDir;
using testing::writeBundle;
using testing::writeFile;
using testing::writeProject;

// Keeps the order of the scan, so comparing with a list checks the sorting as well as the
// contents.
std::vector<std::string> folderNames(const std::vector<LocalWorkspaceProject>& projects) {
    std::vector<std::string> names;
    for (const auto& project : projects) names.push_back(project.folderName);
    return names;
}

// Returns a pointer into the given vector, valid only while that vector lives unchanged, or null
// if no record has the folder name.
const LocalWorkspaceProject* findProject(const std::vector<LocalWorkspaceProject>& projects, const std::string& folder) {
    auto found = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.folderName == folder; });
    return found == projects.end() ? nullptr : &*found;
}

// An engine whose git is a recorder that answers every query with success and no output.
struct RecordedEngine {
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>([] {
        platform::ProcessResult ok;
        ok.exitCode = 0;
        return ok;
    }());
    // Must stay below runner, since members are initialised in declaration order and this one uses
    // it. The runner is shared so that a test can read the recorded calls.
    LocalWorkspaceEngine engine{runner};
};

TEST(WorkspaceScan, ListsEachBuildableSubfolderOnce) {
    TempDir home;
    // Makes "~/ws" lead into the temporary folder instead of the real home directory.
    ScopedEnv env("HOME", home.path().string());
    fs::path ws = home / "ws";
    writeProject(ws, "Alpha");
    fs::path packaged = writeProject(ws, "Packaged", "#!/bin/bash\n", "package.sh");
    writeFile(packaged / "scripts" / "make-dmg.sh", "");
    fs::path both = writeProject(ws, "Both");
    writeFile(both / "scripts" / "package.sh", "#!/bin/bash\n");
    writeFile(both / "scripts" / "make-dmg.sh", "");
    writeFile(both / "scripts" / "build-dmg.sh", "");
    // This folder and the next each have one of the two required files, so neither may be listed.
    writeFile(ws / "NoScript" / "Package.swift", "");
    writeFile(ws / "NoPackage" / "scripts" / "build-app.sh", "");
    writeProject(ws, ".Hidden");
    writeFile(ws / "plain-file", "not a folder");
    // A link to Alpha must not show up as a second project.
    fs::create_directory_symlink(ws / "Alpha", ws / "Linked");
    // Not UTF-8: no record could carry its name.
    writeProject(ws, "bad\xFFname");

    RecordedEngine setup;
    // The first three arguments spell the same folder in different ways, with a tilde, in full,
    // and with ".." and a final slash, so each project may still appear only once. The folder that
    // doesn't exist and the unknown user's home add nothing and stop nothing.
    auto projects = setup.engine.scanWorkspaces(
        {"~/ws", ws.string(), (home / "ws" / ".." / "ws" / "").string(), (home / "missing").string(), "~nosuchuser/x"});
    EXPECT_EQ(folderNames(projects), (std::vector<std::string>{"Alpha", "Both", "Packaged"}));

    const auto* alpha = findProject(projects, "Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->rootPath, (ws / "Alpha").string());
    EXPECT_EQ(alpha->buildScriptPath, (ws / "Alpha" / "scripts" / "build-app.sh").string());
    EXPECT_EQ(alpha->dmgScriptPath, std::nullopt);
    const auto* bothProject = findProject(projects, "Both");
    ASSERT_NE(bothProject, nullptr);
    EXPECT_EQ(bothProject->buildScriptPath, (both / "scripts" / "build-app.sh").string());
    // build-dmg.sh goes before make-dmg.sh when both exist, just as build-app.sh goes before
    // package.sh. The Packaged project shows that each second choice is used when it stands alone.
    EXPECT_EQ(bothProject->dmgScriptPath, (both / "scripts" / "build-dmg.sh").string());
    EXPECT_EQ(findProject(projects, "Packaged")->buildScriptPath, (packaged / "scripts" / "package.sh").string());
    EXPECT_EQ(findProject(projects, "Packaged")->dmgScriptPath, (packaged / "scripts" / "make-dmg.sh").string());

    EXPECT_TRUE(setup.engine.scanWorkspaces({}).empty());
}

TEST(WorkspaceScan, ABareProjectFallsBackToItsFolderName) {
    TempDir ws;
    writeProject(ws.path(), "MyTool");
    writeProject(ws.path(), "Named", "mkdir -p dist\ncp -R .build/x \"dist/Named Tool.app\"\n");
    RecordedEngine setup;
    auto projects = setup.engine.scanWorkspaces({ws.path().string()});
    ASSERT_EQ(projects.size(), 2u);

    const auto* bare = findProject(projects, "MyTool");
    ASSERT_NE(bare, nullptr);
    // Fields left unset here must be at their defaults in the record too, so the comparison also
    // shows that no version, bundle id or git state was made up. The id is the folder name in
    // lower case.
    LocalWorkspaceProject expected;
    expected.id = "mytool";
    expected.rootPath = (ws / "MyTool").string();
    expected.folderName = "MyTool";
    expected.appBundleName = "MyTool.app";
    expected.displayNameEn = "MyTool";
    expected.buildScriptPath = (ws / "MyTool" / "scripts" / "build-app.sh").string();
    EXPECT_EQ(*bare, expected);
    // A path with a final slash has an empty filename(), so the folder name has to be found in
    // spite of it.
    EXPECT_EQ(setup.engine.inspectProjectDirectory(ws / "MyTool" / ""), expected);
    EXPECT_EQ(findProject(projects, "Named")->appBundleName, "Named Tool.app");
    // No ".git": no git process at all.
    EXPECT_TRUE(setup.runner->calls().empty());
}

TEST(WorkspaceScan, ReadsIdentityAndNameFromPlistTextInTheScript) {
    TempDir ws;
    // The property list is only text inside the script. Its version is $VERSION and can't be used,
    // so 1.4.0 has to come from the VERSION default above it.
    writeProject(ws.path(), "Literal", R"(#!/bin/bash
VERSION="${VERSION:-1.4.0}"
cat > "$APP/Contents/Info.plist" <<PLIST
<plist><dict>
  <key>CFBundleIdentifier</key>
  <string>  com.example.literal
  </string>
  <key>CFBundleName</key><string>Literal Tool</string>
  <key>CFBundleShortVersionString</key><string>$VERSION</string>
</dict></plist>
PLIST
)");
    // Both values are shell variables and are never expanded, not even with BUNDLE_ID assigned in
    // the same script. The bundle id stays absent and the name falls back to the folder.
    writeProject(ws.path(), "Variable", R"(BUNDLE_ID="com.example.variable"
<key>CFBundleIdentifier</key><string>$BUNDLE_ID</string>
<key>CFBundleDisplayName</key><string>${NAME}</string>
)");
    RecordedEngine setup;
    auto projects = setup.engine.scanWorkspaces({ws.path().string()});
    const auto* literal = findProject(projects, "Literal");
    ASSERT_NE(literal, nullptr);
    EXPECT_EQ(literal->bundleId, "com.example.literal");
    EXPECT_EQ(literal->displayNameEn, "Literal Tool");
    // No dist/<name>.app appears in this script, so the app name is made from the display name
    // plus ".app".
    EXPECT_EQ(literal->appBundleName, "Literal Tool.app");
    EXPECT_EQ(literal->declaredVersion, "1.4.0");
    const auto* variable = findProject(projects, "Variable");
    ASSERT_NE(variable, nullptr);
    EXPECT_EQ(variable->bundleId, std::nullopt);
    EXPECT_EQ(variable->displayNameEn, "Variable");
    EXPECT_EQ(variable->declaredVersion, std::nullopt);
}

TEST(WorkspaceScan, TakesTheFirstInfoPlistThatParses) {
    TempDir ws;
    fs::path root = writeProject(ws.path(), "Plists");
    // At first the template is the only property list in the project, so its identity and name are
    // used.
    writeFile(root / "Resources" / "Info.plist.template",
              testing::serialisePlist(testing::textDictionary({{"CFBundleIdentifier", "com.example.template"},
                                                               {"CFBundleName", "From Template"},
                                                               {"CFBundleShortVersionString", "__VERSION__"}}),
                                      false));
    RecordedEngine setup;
    auto project = setup.engine.inspectProjectDirectory(root);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->bundleId, "com.example.template");
    EXPECT_EQ(project->displayNameEn, "From Template");
    EXPECT_EQ(project->declaredVersion, std::nullopt);  // a placeholder is no version

    // A broken Resources/Info.plist is passed over for the template.
    writeFile(root / "Resources" / "Info.plist", "<plist><dict><key>broken");
    EXPECT_EQ(setup.engine.inspectProjectDirectory(root)->bundleId, "com.example.template");

    // A readable one beats the template; its display name beats its bundle name.
    writeFile(root / "Resources" / "Info.plist",
              testing::serialisePlist(testing::textDictionary({{"CFBundleIdentifier", "com.example.resources"},
                                                               {"CFBundleName", "Bundle Name"},
                                                               {"CFBundleDisplayName", "Display Name"},
                                                               {"CFBundleShortVersionString", "2.1"}}),
                                      true));
    project = setup.engine.inspectProjectDirectory(root);
    EXPECT_EQ(project->bundleId, "com.example.resources");
    EXPECT_EQ(project->displayNameEn, "Display Name");
    EXPECT_EQ(project->declaredVersion, "2.1");

    // The built app's own Info.plist beats both; the script's VERSION default beats every plist.
    fs::path built = writeBundle(root / "dist", "Built.app", {{"CFBundleIdentifier", "com.example.built"},
                                                              {"CFBundleShortVersionString", "3.0"}});
    // Inspects again with the built app in place. Its identifier and version 3.0 now win over the
    // 2.1 from Resources, and the app name is the bundle's real one.
    project = setup.engine.inspectProjectDirectory(root);
    EXPECT_EQ(project->bundleId, "com.example.built");
    EXPECT_EQ(project->declaredVersion, "3.0");
    EXPECT_EQ(project->builtAppPath, built.string());
    EXPECT_EQ(project->appBundleName, "Built.app");
    // Overwrites the script, which had no version so far. Its 4.2.0 now beats the built app's 3.0.
    writeFile(root / "scripts" / "build-app.sh", "VERSION=\"${VERSION:-4.2.0}\"\n");
    EXPECT_EQ(setup.engine.inspectProjectDirectory(root)->declaredVersion, "4.2.0");

    // A number where a text belongs counts as missing.
    plist_t dict = testing::textDictionary({{"CFBundleName", "Numbered"}});
    // Stores the identifier as an integer node where a string is expected. The dictionary takes
    // ownership of the new node.
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_uint(7));
    // The built app's list is consulted first, so dist has to go before the one in Resources can
    // count.
    fs::remove_all(root / "dist");
    writeFile(root / "Resources" / "Info.plist", testing::serialisePlist(dict, false));
    project = setup.engine.inspectProjectDirectory(root);
    EXPECT_EQ(project->bundleId, std::nullopt);
    EXPECT_EQ(project->displayNameEn, "Numbered");
}

TEST(WorkspaceScan, StringsFilesNameTheProject) {
    TempDir ws;
    fs::path root = writeProject(ws.path(), "Strings");
    writeFile(root / "Resources" / "Info.plist",
              testing::serialisePlist(testing::textDictionary({{"CFBundleName", "Plist Name"}}), false));
    // Supplies only a Chinese name, so the English one still comes from the property list.
    writeFile(root / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings", "\"CFBundleName\" = \"画板\";\n");
    RecordedEngine setup;
    auto project = setup.engine.inspectProjectDirectory(root);
    ASSERT_TRUE(project);
    EXPECT_EQ(project->displayNameZh, "画板");
    EXPECT_EQ(project->displayNameEn, "Plist Name");

    // This file is UTF-16 and starts with a comment, and the Chinese one below leaves its keys
    // unquoted; both forms have to be read. In each the display name wins over the bundle name.
    writeFile(root / "Resources" / "en.lproj" / "InfoPlist.strings",
              testing::utf16("/* names */\n\"CFBundleName\" = \"Board\";\n\"CFBundleDisplayName\" = \"Sketch Board\";\n",
                             false, true));
    writeFile(root / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
              "CFBundleName = \"画板\";\nCFBundleDisplayName = \"速写画板\";\n");
    project = setup.engine.inspectProjectDirectory(root);
    EXPECT_EQ(project->displayNameZh, "速写画板");
    EXPECT_EQ(project->displayNameEn, "Sketch Board");
    // The app name follows the English display name, not the Chinese one.
    EXPECT_EQ(project->appBundleName, "Sketch Board.app");
}

TEST(WorkspaceScan, FindsTheBuiltAppInDist) {
    TempDir dir;
    EXPECT_EQ(LocalWorkspaceEngine::findBuiltApp(dir.path()), std::nullopt);
    writeFile(dir / "dist" / "notes.txt", "");
    // Its extension is ".zip", so the ".app" in the middle must not count.
    writeFile(dir / "dist" / "Tool.app.zip", "");
    EXPECT_EQ(LocalWorkspaceEngine::findBuiltApp(dir.path()), std::nullopt);
    // Any letter case, and a plain file counts as well as a folder.
    writeFile(dir / "dist" / "Tool.APP", "");
    EXPECT_EQ(LocalWorkspaceEngine::findBuiltApp(dir.path()), dir / "dist" / "Tool.APP");
    // Hidden entries are listed too.
    fs::create_directories(dir / "dist" / ".Staged.app");
    // Tool.APP is still there, yet the hidden entry is returned; in byte order a dot comes before
    // T.
    EXPECT_EQ(LocalWorkspaceEngine::findBuiltApp(dir.path()), dir / "dist" / ".Staged.app");
    fs::create_directories(dir / "dist" / ".app");  // a name with no extension
    EXPECT_EQ(LocalWorkspaceEngine::findBuiltApp(dir.path()), dir / "dist" / ".Staged.app");
}

TEST(WorkspaceScan, PicksTheFirstIconThatExists) {
    TempDir dir;
    fs::path root = dir / "p";
    fs::path app = dir / "p" / "dist" / "P.app";
    const fs::path candidates[] = {app / "Contents" / "Resources" / "AppIcon.icns",
                                   root / "Resources" / "AppIcon.icns", root / "docs" / "icon.png",
                                   root / "docs" / "assets" / "icon.png"};
    EXPECT_EQ(LocalWorkspaceEngine::findBestIconPath(root, app), std::nullopt);
    // Goes from the weakest candidate to the strongest and leaves the earlier files in place. Each
    // new icon therefore has to beat all those written before it.
    for (auto it = std::rbegin(candidates); it != std::rend(candidates); ++it) {
        writeFile(*it, "icon");
        EXPECT_EQ(LocalWorkspaceEngine::findBestIconPath(root, app), it->string());
    }
    // Without a built app its icon is not looked at.
    EXPECT_EQ(LocalWorkspaceEngine::findBestIconPath(root, std::nullopt), candidates[1].string());
}

TEST(WorkspaceScan, TaglineIsTheFirstProseLineOfTheReadme) {
    const std::string line200(200, 'x');
    struct Case {
        const char* name;
        std::string readme;
        std::optional<std::string> expected;
    };
    // A line needs at least six characters after trimming and after its bold markers are removed:
    // "**ab** c" shrinks to "ab c", four characters, and is skipped. Characters are counted, not
    // bytes, so six Chinese ones are enough. With 25 leading newlines the text is piece 26, one
    // past the limit.
    const Case cases[] = {
        {"headings, badges, html, quotes only",
         "# Title\n\n![build](https://x/badge.svg)\n[![ci](b)](c)\n<p align=\"center\">\n> quote\n[!NOTE]\n"
         "**简体中文** | English\n   \n## More\n",
         std::nullopt},
        {"first prose line", "# Tool\n\nA small tool for boards.\nSecond line here.\n", "A small tool for boards."},
        {"bold markers removed", "# T\n**Fast** note taking\n", "Fast note taking"},
        {"only bold markers left short", "**ab** c\nLong enough line\n", "Long enough line"},
        {"five characters are too few", "short\nlonger text\n", "longer text"},
        {"six Chinese characters qualify", "# 标题\n一个小工具呀\n", "一个小工具呀"},
        {"five Chinese characters do not", "五个字工具\n", std::nullopt},
        {"trimmed", "  \t indented line \t\n", "indented line"},
        {"CR LF", "# Title\r\n\r\nWindows line ends\r\n", "Windows line ends"},
        {"long line cut at 120", line200 + "\n", std::string(120, 'x')},
        {"beyond the first 25 pieces", std::string(25, '\n') + "Too late a line\n", std::nullopt},
        // CR LF makes two pieces per line, so the 13th line is piece 25 and the 14th is beyond.
        {"CR LF halves the lines looked at", [] {
             // Each "#\r\n" gives two pieces, "#" and an empty one. Thirteen of them fill 26
             // pieces, so the fourteenth line starts at piece 27.
             std::string s;
             for (int i = 0; i < 13; ++i) s += "#\r\n";
             return s + "Fourteenth line\r\n";
         }(),
         std::nullopt},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / "README.md", c.readme);
        EXPECT_EQ(LocalWorkspaceEngine::extractTaglineFromReadme(dir / "README.md"), c.expected);
    }
    // A file that isn't valid UTF-8 is given up as a whole, unlike build output, where bad bytes
    // are replaced.
    writeFile(dir / "README.md", "Not UTF-8 \xFF\xFE at all\n");
    EXPECT_EQ(LocalWorkspaceEngine::extractTaglineFromReadme(dir / "README.md"), std::nullopt);
    EXPECT_EQ(LocalWorkspaceEngine::extractTaglineFromReadme(dir / "missing.md"), std::nullopt);
}

TEST(WorkspaceScan, SortsByChineseNameElseEnglishKeepingTiesInOrder) {
    TempDir ws;
    // The letter in front of each folder name fixes the order before sorting, which makes it
    // visible whether equal names keep their places.
    auto named = [&](const std::string& folder, const std::string& english, std::optional<std::string> chinese) {
        fs::path root = writeProject(ws.path(), folder);
        writeFile(root / "Resources" / "en.lproj" / "InfoPlist.strings", "\"CFBundleName\" = \"" + english + "\";");
        if (chinese) {
            writeFile(root / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                      "\"CFBundleName\" = \"" + *chinese + "\";");
        }
    };
    named("a-zulu", "Zulu", "Beta");
    named("b-tool10", "Tool 10", std::nullopt);
    named("c-alpha", "alpha", std::nullopt);
    named("d-tool2", "Tool 2", std::nullopt);
    named("e-same", "Same", std::nullopt);
    named("f-same", "Zzz", "Same");
    RecordedEngine setup;
    auto projects = setup.engine.scanWorkspaces({ws.path().string()});
    // The sort keys are Beta, Tool 10, alpha, Tool 2, Same and Same. Letter case is ignored, or
    // alpha would come last, and digits compare as numbers, so 2 goes before 10. The two equal
    // keys stay in folder order, e before f.
    EXPECT_EQ(folderNames(projects),
              (std::vector<std::string>{"c-alpha", "a-zulu", "e-same", "f-same", "d-tool2", "b-tool10"}));
}

TEST(WorkspaceScan, TextThatIsNotUTF8NeverReachesARecord) {
    TempDir ws;
    // The bad bytes sit in each source a record is filled from here: the script, the property
    // list, the strings file and the readme.
    fs::path root = writeProject(ws.path(), "Bytes", "<key>CFBundleName</key><string>Bad \xFF Name</string>\n");
    // A property list in XML whose text holds a byte that is no UTF-8.
    writeFile(root / "Resources" / "Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>CFBundleIdentifier</key><string>com.example.\xC3(</string>"
              "<key>CFBundleShortVersionString</key><string>1.\xFF</string></dict></plist>\n");
    // This strings file is written as a property list instead of "key = value" lines.
    writeFile(root / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
              testing::serialisePlist(testing::textDictionary({{"CFBundleName", "名\xFF"}}), false));
    writeFile(root / "README.md", "Readme with a bad \xFF byte\n");
    RecordedEngine setup;
    auto project = setup.engine.inspectProjectDirectory(root);
    ASSERT_TRUE(project);
    nlohmann::json encoded = json::JsonCodec<LocalWorkspaceProject>::encode(*project);
    // The JSON library's dump throws on invalid UTF-8 by default, so a single bad text would make
    // the whole record impossible to save.
    EXPECT_NO_THROW((void)encoded.dump());
    // Names the field at fault, which the check on dump alone would not do.
    for (const auto& [key, value] : encoded.items()) {
        if (value.is_string()) {
            EXPECT_TRUE(isValidUTF8(value.get<std::string>())) << key;
        }
    }
}

TEST(WorkspaceGit, ReadsTheStateOfRealRepositories) {
    TempDir ws;
    LocalWorkspaceEngine engine;

    fs::path clean = writeProject(ws.path(), "clean");
    std::string hash = commitAll(clean, "Initial commit");
    auto info = engine.inspectGitStatus(clean);
    EXPECT_EQ(info.branch, "main");
    EXPECT_EQ(info.dirtyCount, 0);
    // The helper returns the short hash as git printed it, with a newline, so it is trimmed before
    // the subject is added.
    EXPECT_EQ(info.lastCommit, text::trimmed(hash) + " Initial commit");
    EXPECT_EQ(info.remoteURL, std::nullopt);

    fs::path dirty = writeProject(ws.path(), "dirty");
    writeFile(dirty / "notes.txt", "to be deleted\n");
    commitAll(dirty, "First");
    git(dirty, {"remote", "add", "origin", "https://code.example/me/dirty.git"});
    writeFile(dirty / "Package.swift", "// changed\n");
    fs::remove(dirty / "notes.txt");
    writeFile(dirty / "new one.txt", "");
    writeFile(dirty / "sub" / "b.txt", "");  // one entry for the folder
    info = engine.inspectGitStatus(dirty);
    EXPECT_EQ(info.branch, "main");
    // Four entries: Package.swift changed, notes.txt deleted, "new one.txt" new and the folder sub
    // new. The space in a name must not split an entry.
    EXPECT_EQ(info.dirtyCount, 4);
    EXPECT_EQ(info.remoteURL, "https://code.example/me/dirty.git");

    // Without commits HEAD names nothing and the log fails; the status still counts.
    fs::path fresh = writeProject(ws.path(), "fresh");
    git(fresh, {"init", "-q", "-b", "main"});
    info = engine.inspectGitStatus(fresh);
    EXPECT_EQ(info.branch, std::nullopt);
    EXPECT_EQ(info.lastCommit, std::nullopt);
    EXPECT_EQ(info.dirtyCount, 2);  // Package.swift, scripts/
    EXPECT_EQ(info.remoteURL, std::nullopt);

    // The scan carries the same state into the record.
    auto projects = engine.scanWorkspaces({ws.path().string()});
    const auto* record = findProject(projects, "dirty");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->gitBranch, "main");
    EXPECT_EQ(record->gitDirtyCount, 4);
    EXPECT_EQ(record->gitRemoteURL, "https://code.example/me/dirty.git");
    ASSERT_TRUE(record->gitLastCommit);
    // The hash of this commit wasn't kept, so only the subject and the space before it are looked
    // for.
    EXPECT_NE(record->gitLastCommit->find(" First"), std::string::npos);
}

TEST(WorkspaceGit, RunsNoCommandTheRepositoryConfigures) {
    TempDir ws;
    fs::path repo = writeProject(ws.path(), "hostile");
    commitAll(repo, "Base");
    fs::path marker = ws.path() / "monitor-ran";
    fs::path monitor = ws.path() / "monitor.sh";
    writeFile(monitor, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    ::chmod(monitor.c_str(), 0755);
    // Set after the commit, because the fixture's own git calls would otherwise run the monitor
    // and create the marker.
    git(repo, {"config", "core.fsmonitor", monitor.string()});
    writeFile(repo / "changed.txt", "");
    auto info = LocalWorkspaceEngine().inspectGitStatus(repo);
    // The count of one shows that the status query really ran, which gives the check for the
    // marker its meaning.
    EXPECT_EQ(info.dirtyCount, 1);
    EXPECT_FALSE(fs::exists(marker));
}

TEST(WorkspaceGit, CountsThousandsOfUntrackedFiles) {
    TempDir ws;
    fs::path repo = writeProject(ws.path(), "many");
    commitAll(repo, "Base");
    for (int i = 0; i < 3000; ++i) writeFile(repo / ("untracked-" + std::to_string(i) + ".txt"), "");
    EXPECT_EQ(LocalWorkspaceEngine().inspectGitStatus(repo).dirtyCount, 3000);
}

TEST(WorkspaceGit, RunsTheFourQueriesInOrderWithoutTakingLocks) {
    TempDir dir;
    fs::path log = dir / "git.log";
    // Stands in for git. Each call becomes one log line with the working folder, the value of
    // GIT_OPTIONAL_LOCKS and the arguments, each followed by a bar.
    fs::path stub = dir / "git";
    // Logs each call and answers with nothing, successfully.
    writeFile(stub, "#!/bin/sh\n{ printf '%s|' \"$(pwd -P)\" \"$GIT_OPTIONAL_LOCKS\" \"$@\"; echo; } >> '" +
                        log.string() + "'\n");
    ::chmod(stub.c_str(), 0755);
    fs::path project = dir / "p";
    writeFile(project / ".git", "gitdir: /elsewhere\n");  // a file counts as well as a folder
    LocalWorkspaceEngine engine(nullptr, stub);
    auto info = engine.inspectGitStatus(project);
    // Every line must start with the project folder and a 0, the value that tells git to leave out
    // optional locks, so that a query doesn't get in the way of other git commands.
    const std::string where = fs::canonical(project).string() + "|0|";
    // The whole log is compared, so an extra argument, a further call or another order of queries
    // fails here.
    EXPECT_EQ(testing::readFile(log), where + "rev-parse|--abbrev-ref|HEAD|\n" + where + "status|--porcelain|\n" +
                                          where + "log|-1|--pretty=%h %s|\n" + where + "remote|get-url|origin|\n");
    // Empty but successful output is an empty text, not an absent one.
    EXPECT_EQ(info.branch, "");
    EXPECT_EQ(info.lastCommit, "");
    EXPECT_EQ(info.remoteURL, "");
    EXPECT_EQ(info.dirtyCount, 0);
}

TEST(WorkspaceGit, FailedOrUndecodableOutputIsAbsent) {
    TempDir dir;
    struct Case {
        const char* script;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"printf ' feature/x \\n'", "feature/x"},
        {"printf 'out'; exit 1", std::nullopt},
        {"printf 'bad \\377 bytes'", std::nullopt},
        {"kill -TERM $$", std::nullopt},
    };
    // Gives the project a .git folder; writing HEAD creates it along with the project itself.
    writeFile(dir / "p" / ".git" / "HEAD", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Replaces the stub for each case. Output counts only if the program exits with 0 and
        // prints valid UTF-8, and it is trimmed: " feature/x \n" becomes "feature/x".
        writeFile(dir / "git", std::string("#!/bin/sh\n") + c.script + "\n");
        ::chmod((dir / "git").c_str(), 0755);
        LocalWorkspaceEngine engine(nullptr, dir / "git");
        EXPECT_EQ(engine.inspectGitStatus(dir / "p").branch, c.expected);
    }
    // git missing altogether.
    LocalWorkspaceEngine missing(nullptr, dir / "no-git");
    // A program that can't be started gives nullopt from runGit, and the inspection then returns
    // an untouched GitInfo instead of failing.
    EXPECT_EQ(missing.runGit({"status"}, dir / "p"), std::nullopt);
    EXPECT_EQ(missing.inspectGitStatus(dir / "p"), LocalWorkspaceEngine::GitInfo{});
}

}  // namespace
}  // namespace orvane
