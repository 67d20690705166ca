/*
 * Pins the exact text the listing functions build: one line per tool, the filtered tool list, the
 * status summary and the report of a project scan. The tests build tools, projects or a snapshot
 * in memory, change single fields between checks and compare whole strings, so padding, double
 * spaces and escapes count as part of the format. Widths are checked with plain, Chinese and emoji
 * text, because the columns are cut and padded by code units.
 */
#include "cli/listing.hpp"

#include <gtest/gtest.h>

#include "cli/terminal_text.hpp"
#include "support/tool_fixtures.hpp"

namespace orvane::cli {
namespace {

using testing::makeInstalled;
using testing::makeManifest;
using testing::makeProject;

// Gives a tool known from its manifest alone; tests add `installed` or `localProject` themselves.
// `id` is still needed for the manifest, so it is moved from afterwards.
ManagedTool catalogTool(std::string id, std::string nameZh, std::string nameEn, std::string release = "1.0.0") {
    ManagedTool tool;
    tool.manifest = makeManifest(id, "com.example." + id, std::move(nameZh), std::move(release), std::move(nameEn));
    tool.id = std::move(id);
    tool.bundleId = tool.manifest->bundleId;
    return tool;
}

TEST(Listing, ListLineParts) {
    ManagedTool notInstalled = catalogTool("paint", "画板", "Paint");
    // The id column is 12 units plus one space, so "paint" (5 units) is followed by 8 spaces.
    EXPECT_EQ(listLine(notInstalled), "paint        画板 (Paint)  未安装");

    ManagedTool running = catalogTool("paint", "画板", "Paint", "2.0.0");
    running.installed = makeInstalled("com.example.paint", "1.2.0");
    running.installed->isRunning = true;
    // The version shown is the installed 1.2.0, not the 2.0.0 that the manifest offers.
    EXPECT_EQ(listLine(running), "paint        画板 (Paint)  v1.2.0 ●运行中");

    // A project without a branch says "git"; a dirty count follows the branch.
    ManagedTool local = catalogTool("com.example.averylongid", "长名字", "Long");
    local.localProject = makeProject("long", "com.example.averylongid");
    // The id is cut after 12 units, which leaves "com.example.".
    EXPECT_EQ(listLine(local), "com.example. 长名字 (Long)  未安装 [git]");
    local.localProject->gitBranch = "main";
    local.localProject->gitDirtyCount = 3;
    local.installed = makeInstalled("com.example.averylongid", "0.1");
    EXPECT_EQ(listLine(local), "com.example. 长名字 (Long)  v0.1 [main *3]");
    local.localProject->gitDirtyCount = 0;
    EXPECT_EQ(listLine(local), "com.example. 长名字 (Long)  v0.1 [main]");
}

TEST(Listing, ListLineWidthsAndHostileText) {
    // CJK is one code unit per character, an emoji two: the id column stays 12 units.
    ManagedTool cjk = catalogTool("截图套件工具截图套件工具截图", "截图", "Shot");
    EXPECT_EQ(listLine(cjk), "截图套件工具截图套件工具 截图 (Shot)  未安装");
    // Eleven letters and a two-unit emoji make 13 units. Cutting at 12 would split the emoji, so
    // it is dropped whole and a space fills the column.
    ManagedTool emoji = catalogTool("abcdefghijk😀z", "表情😀", "Emoji");
    EXPECT_EQ(listLine(emoji), "abcdefghijk  表情😀 (Emoji)  未安装");

    ManagedTool hostile = catalogTool("evil\x1b[2J", "名字\x1b]0;title\x07", "E\rvil");
    hostile.installed = makeInstalled("com.example.evil", "1.0\n\x1b[31m");
    const std::string line = listLine(hostile);
    // Escaping comes before padding: the escaped id has 11 units and gets one filler space, where
    // the raw 8 units would have got four.
    EXPECT_EQ(line, "evil\\x1B[2J  名字\\x1B]0;title\\x07 (E\\x0Dvil)  v1.0\\x0A\\x1B[31m");
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
}

TEST(Listing, FiltersApplyTogetherInOrder) {
    ManagedTool updatable = catalogTool("a", "甲", "A", "2.0.0");
    updatable.installed = makeInstalled("com.example.a", "1.0.0");
    ManagedTool current = catalogTool("b", "乙", "B", "1.0.0");
    current.installed = makeInstalled("com.example.b", "1.0.0");
    ManagedTool buildableUpdate = catalogTool("c", "丙", "C", "3.0.0");
    buildableUpdate.installed = makeInstalled("com.example.c", "1.0.0");
    buildableUpdate.localProject = makeProject("c", "com.example.c");
    // The empty release leaves "d" with nothing to install or update to; its project is what the
    // third filter finds.
    ManagedTool buildableOnly = catalogTool("d", "丁", "D", "");
    buildableOnly.localProject = makeProject("d", "com.example.d");
    const std::vector<ManagedTool> tools{updatable, current, buildableUpdate, buildableOnly};

    // Joins the ids in result order, so the expected strings check the order as well as the
    // choice.
    const auto ids = [&](ListFilter filter) {
        std::string out;
        for (const ManagedTool* tool : filterTools(tools, filter)) out += tool->id;
        return out;
    };
    EXPECT_EQ(ids({}), "abcd");
    EXPECT_EQ(ids({true, false, false}), "abc");
    EXPECT_EQ(ids({false, true, false}), "ac");
    EXPECT_EQ(ids({true, true, false}), "ac");
    EXPECT_EQ(ids({false, false, true}), "cd");
    // Filters narrow each other: "ac" (updates) and "cd" (local projects) share just "c".
    EXPECT_EQ(ids({false, true, true}), "c");
    EXPECT_EQ(ids({true, true, true}), "c");
}

TEST(Listing, StatusLines) {
    RefreshSnapshot snapshot;
    EXPECT_EQ(statusLines(snapshot), (std::vector<std::string>{"Orvane Tools",
                                                               "已纳管工具：0 | 已安装：0 | 可更新：0 | 本地源码仓：0",
                                                               "历史回滚备份占用：0 字节"}));
    ManagedTool updatable = catalogTool("a", "甲", "A", "2.0.0");
    updatable.installed = makeInstalled("com.example.a", "1.0.0");
    ManagedTool local = catalogTool("b", "乙", "B", "");
    // A project without a bundle identifier still counts as a local source folder.
    local.localProject = makeProject("b", std::nullopt);
    snapshot.tools = {updatable, local, catalogTool("c", "丙", "C")};
    snapshot.backupTotalBytes = 1'500'000;
    const auto lines = statusLines(snapshot);
    EXPECT_EQ(lines[1], "已纳管工具：3 | 已安装：1 | 可更新：1 | 本地源码仓：1");
    // Sizes use decimal units: 1,500,000 bytes are 1.5 MB, while steps of 1024 would give about
    // 1.4.
    EXPECT_EQ(lines[2], "历史回滚备份占用：1.5 MB");
}

TEST(Listing, DevScanLines) {
    EXPECT_EQ(devScanLines({}), std::vector<std::string>{"扫描到 0 个本地 Swift 工具项目："});

    LocalWorkspaceProject plain = makeProject("Paint", std::nullopt, "/w/Paint");
    plain.displayNameEn = "Paint";
    // The first column is the folder's name, not the project's "x". It holds 14 units, so this
    // 17-character name loses its last three. The Chinese display name is preferred over the
    // English one.
    LocalWorkspaceProject named = makeProject("x", "com.example.notes", "/w/一个很长的项目文件夹名字超过十四个");
    named.displayNameZh = "笔记";
    named.displayNameEn = "Notes";
    named.gitBranch = "feature/🚀";
    named.gitDirtyCount = 12;
    // Thirteen letters plus a two-unit emoji exceed 14, so the emoji goes and one space pads the
    // column. A missing branch is "-" here, not "git" as in listLine.
    LocalWorkspaceProject emoji = makeProject("e", "com.example.e", "/w/abcdefghijklm😀");
    emoji.displayNameEn = "E\x1b[1m";

    EXPECT_EQ(devScanLines({plain, named, emoji}),
              (std::vector<std::string>{
                  "扫描到 3 个本地 Swift 工具项目：",
                  "  - Paint          Paint  (未声明 BundleID)  [-]",
                  "  - 一个很长的项目文件夹名字超过 笔记  com.example.notes  [feature/🚀 *12]",
                  "  - abcdefghijklm  E\\x1B[1m  com.example.e  [-]",
              }));
}

}  // namespace
}  // namespace orvane::cli
