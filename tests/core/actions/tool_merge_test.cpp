/*
 * Checks how mergeTools joins catalog manifests, installed apps, source projects and backup
 * snapshots into one sorted list, with pins and channels taken from the preferences. Manifests
 * create entries, and so do projects that no manifest claims; installed apps and snapshots are
 * only attached to an entry with the same bundle id in any case. The tests look at single entries
 * through find and at the sort order through ids.
 */
#include "core/actions/tool_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/tool_fixtures.hpp"

namespace orvane {
namespace {

using testing::makeInstalled;
using testing::makeManifest;
using testing::makeProject;
using testing::makeSnapshot;

// Returns a pointer into the given vector, or null when the id is absent. It is valid only while
// that vector lives unchanged, so the tests keep each merged list in a variable before searching
// it.
const ManagedTool* find(const std::vector<ManagedTool>& tools, const std::string& id) {
    auto it = std::find_if(tools.begin(), tools.end(), [&](const ManagedTool& t) { return t.id == id; });
    return it == tools.end() ? nullptr : &*it;
}

std::vector<std::string> ids(const std::vector<ManagedTool>& tools) {
    std::vector<std::string> out;
    for (const auto& tool : tools) out.push_back(tool.id);
    return out;
}

TEST(ToolMerge, EmptyInputsGiveNoTools) {
    EXPECT_TRUE(mergeTools({}, {}, {}, {}, AppPreferences{}).empty());
    // Installed apps alone are only looked up, never listed.
    EXPECT_TRUE(mergeTools({}, {makeInstalled("com.x")}, {}, {makeSnapshot("s", "com.x")}, AppPreferences{}).empty());
}

TEST(ToolMerge, JoinsByLowerCasedBundleIdAndKeepsTheManifestsCase) {
    AppPreferences preferences;
    preferences.toolChannels = {{"Paint", ReleaseChannel::beta}, {"notes", ReleaseChannel::beta}};
    preferences.pinnedToolIds = {"PAINT"};
    // Two snapshots carry paint's bundle id in different case and must both attach; the one for
    // com.nobody matches no entry and is dropped.
    auto tools = mergeTools(
        {makeManifest("paint", "Com.Example.Paint", "画板"), makeManifest("notes", "com.example.notes", "笔记")},
        {makeInstalled("com.example.paint", "0.9.0")}, {},
        {makeSnapshot("new", "COM.EXAMPLE.PAINT"), makeSnapshot("other", "com.nobody"),
         makeSnapshot("old", "com.example.paint")},
        preferences);
    ASSERT_EQ(tools.size(), 2u);
    const ManagedTool* paint = find(tools, "paint");
    ASSERT_TRUE(paint);
    EXPECT_EQ(paint->bundleId, "Com.Example.Paint");
    ASSERT_TRUE(paint->installed);
    EXPECT_EQ(paint->installed->bundleId, "com.example.paint");
    EXPECT_TRUE(paint->isPinned);                               // pins fold case
    EXPECT_EQ(paint->selectedChannel, ReleaseChannel::stable);  // channels do not
    ASSERT_EQ(paint->backups.size(), 2u);
    // The snapshots stay in the order they were passed in.
    EXPECT_EQ(paint->backups[0].id, "new");
    EXPECT_EQ(paint->backups[1].id, "old");
    EXPECT_EQ(find(tools, "notes")->selectedChannel, ReleaseChannel::beta);
}

TEST(ToolMerge, ProjectsAttachByBundleIdThenById) {
    // Each project takes a different route: paint-src matches by bundle id in another case, NOTES
    // declares none and matches by id, and Clock declares one that no manifest has, so its id
    // decides.
    auto tools = mergeTools(
        {makeManifest("paint", "com.example.paint", "画板"), makeManifest("notes", "com.example.notes", "笔记"),
         makeManifest("clock", "com.example.clock", "时钟")},
        {makeInstalled("com.example.notes"), makeInstalled("com.local.other")},
        {makeProject("paint-src", std::string("COM.EXAMPLE.PAINT")), makeProject("NOTES", std::nullopt),
         makeProject("Clock", std::string("com.local.other"))},
        {}, AppPreferences{});
    EXPECT_EQ(tools.size(), 3u);  // every project was taken by a manifest
    EXPECT_EQ(find(tools, "paint")->localProject->id, "paint-src");
    EXPECT_EQ(find(tools, "notes")->localProject->id, "NOTES");
    // Attached by id: the project's own bundle id finds no installed app.
    const ManagedTool* clock = find(tools, "clock");
    EXPECT_EQ(clock->localProject->id, "Clock");
    EXPECT_FALSE(clock->installed);
}

TEST(ToolMerge, LeftoverProjects) {
    AppPreferences preferences;
    preferences.pinnedToolIds = {"sketch"};
    preferences.toolChannels = {{"sketch", ReleaseChannel::beta}};
    // Sketch declares no bundle id, so it gets "local.workspace." plus its id. That derived id is
    // then used to find its installed app and its snapshot, again in any case.
    auto tools =
        mergeTools({makeManifest("paint", "com.example.paint", "画板")}, {makeInstalled("local.workspace.Sketch")},
                   {makeProject("Sketch", std::nullopt), makeProject("self", std::string("COM.Orvane.Tools")),
                    makeProject("blank", std::string("")), makeProject("blank2", std::string(""))},
                   {makeSnapshot("s1", "local.workspace.sketch")}, preferences);
    // "self" is missing because it declares the program's own bundle id. Sketch leads as the
    // pinned tool, and the blank projects come before paint because they can be built while paint
    // is neither installed nor buildable.
    EXPECT_EQ(ids(tools), (std::vector<std::string>{"Sketch", "blank", "blank2", "paint"}));
    const ManagedTool* sketch = find(tools, "Sketch");
    EXPECT_EQ(sketch->bundleId, "local.workspace.Sketch");
    EXPECT_FALSE(sketch->manifest);
    EXPECT_TRUE(sketch->installed);
    EXPECT_TRUE(sketch->isPinned);
    // The pin stored as "sketch" reaches the id "Sketch", but the beta channel stored under the
    // same lower-case key does not.
    EXPECT_EQ(sketch->selectedChannel, ReleaseChannel::stable);
    EXPECT_EQ(sketch->backups.size(), 1u);
    // An empty declared bundle id counts as none, so both blank projects are listed.
    EXPECT_EQ(find(tools, "blank")->bundleId, "local.workspace.blank");
    EXPECT_EQ(find(tools, "blank2")->bundleId, "local.workspace.blank2");

    // The own bundle id is only refused for projects: a manifest with it is listed.
    auto own = mergeTools({makeManifest("hub", "com.orvane.tools", "中心")}, {}, {}, {}, AppPreferences{});
    EXPECT_EQ(ids(own), (std::vector<std::string>{"hub"}));
}

TEST(ToolMerge, ALeftoverProjectNeverDisplacesACatalogTool) {
    // Both declare the manifest's bundle id: the later is attached, the earlier is left over.
    auto tools = mergeTools({makeManifest("paint", "com.example.paint", "画板")}, {},
                            {makeProject("early", std::string("com.example.paint"), "/w/early"),
                             makeProject("late", std::string("com.example.paint"), "/w/late")},
                            {}, AppPreferences{});
    // The leftover "early" has the same key as the catalog entry. Adding it by plain overwrite
    // would lose the manifest, so it is dropped instead.
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_EQ(tools[0].id, "paint");
    ASSERT_TRUE(tools[0].manifest);
    EXPECT_EQ(tools[0].localProject->id, "late");

    // Among leftovers the later one still replaces the earlier under one key.
    auto leftovers = mergeTools({}, {},
                                {makeProject("one", std::string("com.x.same"), "/w/one"),
                                 makeProject("two", std::string("COM.X.SAME"), "/w/two")},
                                {}, AppPreferences{});
    // The keys differ only in case, so they count as one and a single tool remains.
    EXPECT_EQ(ids(leftovers), (std::vector<std::string>{"two"}));
}

TEST(ToolMerge, OrdersByPinUpdateInstalledBuildableThenName) {
    AppPreferences preferences;
    preferences.pinnedToolIds = {"pinned"};
    // The tools stand for one rank each, except the two plain ones, which share the last rank and
    // fall back to the name. The input order differs from the expected one, so passing it through
    // unsorted would fail.
    auto tools =
        mergeTools({makeManifest("plain10", "b.plain10", "工具 10"), makeManifest("plain2", "b.plain2", "工具 2"),
                    makeManifest("installed", "b.installed", "乙"), makeManifest("update", "b.update", "丙", "2.0.0"),
                    makeManifest("pinned", "b.pinned", "丁"), makeManifest("buildable", "b.buildable", "戊")},
                   {makeInstalled("b.installed", "1.0.0"), makeInstalled("b.update", "1.0.0")},
                   {makeProject("buildable", std::string("b.buildable"))}, {}, preferences);
    // "update" outranks "installed" because its catalog version 2.0.0 is newer than the installed
    // 1.0.0. Digits in names compare as numbers: 2 sorts before 10, where a plain text comparison
    // would put "10" first.
    EXPECT_EQ(ids(tools),
              (std::vector<std::string>{"pinned", "update", "installed", "buildable", "plain2", "plain10"}));
}

TEST(ToolMerge, TiesAreBrokenByIdWhateverTheInputOrder) {
    std::vector<ToolManifest> manifests;
    for (const char* id : {"delta", "alpha", "charlie", "bravo"}) {
        // All four share one display name, so only the id is left to decide.
        manifests.push_back(makeManifest(id, std::string("com.tie.") + id, "同名"));
    }
    const std::vector<std::string> expected{"alpha", "bravo", "charlie", "delta"};
    // The fixed seed makes a failing shuffle repeat on the next run.
    std::mt19937 random(7);
    for (int round = 0; round < 10; ++round) {
        std::shuffle(manifests.begin(), manifests.end(), random);
        EXPECT_EQ(ids(mergeTools(manifests, {}, {}, {}, AppPreferences{})), expected);
    }
}

}  // namespace
}  // namespace orvane
