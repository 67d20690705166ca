/*
 * Tests what a managed tool reports about itself when its information comes from up to three
 * optional sources: a catalog entry, an installed app and a local project. Helper functions build
 * one plausible record per source, and each test attaches some of them to a bare tool and checks
 * the status, names, category or search result derived from them. The order in which the sources
 * are asked differs from one property to the next, as does whether an empty text counts as an
 * answer. Most tests are tables whose first column labels the failing row.
 */
#include "core/models/managed_tool.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using Status = ToolInstallStatus;

// The default address makes a release installable; a test passes "" to get one that has a version
// but nothing to download.
ReleaseChannelInfo release(std::string version, std::string url = "https://orvane.example/dl/tool.dmg") {
    ReleaseChannelInfo r;
    r.version = std::move(version);
    r.minMacOS = "26.0";
    r.downloadURL = std::move(url);
    return r;
}

// Without channels this is a catalog entry that offers no release, which is not the same as a tool
// with no catalog entry.
ToolManifest manifest(std::map<std::string, ReleaseChannelInfo> channels = {}) {
    ToolManifest m;
    m.id = "pixel-board";
    m.bundleId = "com.orvane.PixelBoard";
    m.name = {"像素画板", "Pixel Board"};
    m.tagline = {"随手画", "Sketch anything"};
    m.category = ToolCategory::creative;
    m.appBundleName = "Pixel Board.app";
    m.channels = std::move(channels);
    return m;
}

// The Chinese display name is left unset here, so a test that needs one has to assign it.
InstalledAppRecord installed(std::string version) {
    InstalledAppRecord r;
    r.bundleId = "com.orvane.PixelBoard";
    r.bundleURL = "/Applications/Pixel Board.app";
    r.appBundleName = "Pixel Board.app";
    r.displayNameEn = "Pixel Board";
    r.version = std::move(version);
    return r;
}

// The folder and the display name differ from the catalog's on purpose of the checks: a result
// containing "(dev)" or "-src" can only have come from the project. No app bundle name is set,
// which the fallback tests rely on.
LocalWorkspaceProject project() {
    LocalWorkspaceProject p;
    p.id = "pixel-board";
    p.rootPath = "/src/PixelBoard-src";
    p.folderName = "PixelBoard-src";
    p.displayNameEn = "Pixel Board (dev)";
    p.buildScriptPath = "/src/PixelBoard-src/scripts/build-app.sh";
    return p;
}

// Only the two identifiers are set. They are what the names and the tagline fall back to when no
// source has anything to offer.
ManagedTool tool() {
    ManagedTool t;
    t.id = "pixel-board";
    t.bundleId = "com.orvane.PixelBoard";
    return t;
}

TEST(ManagedToolStatus, FollowsInstalledRecordReleaseAndProject) {
    // An installed app decides first: it has an update only if the active release is strictly
    // higher, otherwise it is simply installed. Without one, a release gives notInstalled with its
    // version, even when a project exists; then a project gives localOnly; then notInstalled has
    // no version. Versions compare by number, so 1.2.0 is below 1.10.0 although it sorts after it
    // as text. "v1.2" equals "1.2.0", and a pre-release is below its release. The status keeps the
    // version texts as given, spaces and all.
    const struct {
        const char* what;
        std::optional<std::string> installedVersion;
        std::optional<std::map<std::string, ReleaseChannelInfo>> channels;  // nullopt: no catalog entry
        ReleaseChannel selected;
        bool hasProject;
        Status expected;
    } cases[] = {
        {"numeric, not textual, order", "1.2.0", {{{"stable", release("1.10.0")}}}, ReleaseChannel::stable, false,
         Status::updateAvailable("1.2.0", "1.10.0")},
        {"equal versions in other spellings", "v1.2", {{{"stable", release("1.2.0")}}}, ReleaseChannel::stable, false,
         Status::installed("v1.2")},
        {"installed above the release", "2.0", {{{"stable", release("1.9")}}}, ReleaseChannel::stable, false,
         Status::installed("2.0")},
        {"a release above its pre-release", "1.0.0", {{{"stable", release("1.0.0-rc.1")}}}, ReleaseChannel::stable,
         false, Status::installed("1.0.0")},
        {"a pre-release below its release", "1.0.0-rc.1", {{{"stable", release("1.0.0")}}}, ReleaseChannel::stable,
         false, Status::updateAvailable("1.0.0-rc.1", "1.0.0")},
        {"beta falls back to stable", "1.0", {{{"stable", release("1.5")}}}, ReleaseChannel::beta, false,
         Status::updateAvailable("1.0", "1.5")},
        {"beta takes its own release", "1.5", {{{"stable", release("1.5")}, {"beta", release("2.0-beta.1")}}},
         ReleaseChannel::beta, false, Status::updateAvailable("1.5", "2.0-beta.1")},
        {"stable never falls back to beta", "1.0", {{{"beta", release("2.0")}}}, ReleaseChannel::stable, false,
         Status::installed("1.0")},
        {"payload texts are kept as held", " v1.2.0 ", {{{"stable", release("1.3")}}}, ReleaseChannel::stable, false,
         Status::updateAvailable(" v1.2.0 ", "1.3")},
        {"installed without a catalog entry", "3.1", std::nullopt, ReleaseChannel::stable, true, Status::installed("3.1")},
        {"installed, entry without releases", "3.1", {{}}, ReleaseChannel::stable, false, Status::installed("3.1")},
        {"not installed, release offered", std::nullopt, {{{"stable", release("1.5")}}}, ReleaseChannel::stable, true,
         Status::notInstalled("1.5")},
        {"not installed, release without address", std::nullopt, {{{"stable", release("1.5", "")}}},
         ReleaseChannel::stable, false, Status::notInstalled("1.5")},
        {"not installed, beta via stable", std::nullopt, {{{"stable", release("1.5")}}}, ReleaseChannel::beta, false,
         Status::notInstalled("1.5")},
        {"no release but a project", std::nullopt, {{}}, ReleaseChannel::stable, true, Status::localOnly()},
        {"only a beta release, stable selected, project", std::nullopt, {{{"beta", release("2.0")}}},
         ReleaseChannel::stable, true, Status::localOnly()},
        {"project only", std::nullopt, std::nullopt, ReleaseChannel::stable, true, Status::localOnly()},
        {"no release and no project", std::nullopt, {{}}, ReleaseChannel::stable, false, Status::notInstalled(std::nullopt)},
        {"nothing at all", std::nullopt, std::nullopt, ReleaseChannel::beta, false, Status::notInstalled(std::nullopt)},
    };
    for (const auto& c : cases) {
        // Starts from the bare tool in each row, so a source that the row does not name is really
        // absent.
        ManagedTool t = tool();
        if (c.installedVersion) t.installed = installed(*c.installedVersion);
        if (c.channels) t.manifest = manifest(*c.channels);
        if (c.hasProject) t.localProject = project();
        t.selectedChannel = c.selected;
        EXPECT_EQ(t.status(), c.expected) << c.what;
        // Derived from the expected status, so the table cannot contradict itself: an update is
        // reported exactly when the status says so.
        EXPECT_EQ(t.hasUpdate(), c.expected.kind() == Status::Kind::updateAvailable) << c.what;
        EXPECT_EQ(t.isInstalled(), c.installedVersion.has_value()) << c.what;
        // Depends on the project alone, whatever the status; an installed tool can still be built
        // locally.
        EXPECT_EQ(t.canBuildLocally(), c.hasProject) << c.what;
    }
}

TEST(ManagedToolStatus, ActiveReleaseAndRemoteInstallability) {
    // Having an active release and being able to install it are separate matters. In the "beta
    // own" row the beta release has no address, and the tool does not turn to stable although
    // stable has one: the fallback is for a missing channel, not for an unusable release. The
    // address is only tested for being empty, so a single space passes.
    const struct {
        const char* what;
        std::optional<std::map<std::string, ReleaseChannelInfo>> channels;
        ReleaseChannel selected;
        const char* activeVersion;  // nullptr: none
        bool canInstall;
    } cases[] = {
        {"stable", {{{"stable", release("1.0")}}}, ReleaseChannel::stable, "1.0", true},
        {"beta via stable", {{{"stable", release("1.0")}}}, ReleaseChannel::beta, "1.0", true},
        {"beta own", {{{"stable", release("1.0")}, {"beta", release("2.0b", "")}}}, ReleaseChannel::beta, "2.0b", false},
        {"empty address", {{{"stable", release("1.0", "")}}}, ReleaseChannel::stable, "1.0", false},
        {"a space is an address", {{{"stable", release("1.0", " ")}}}, ReleaseChannel::stable, "1.0", true},
        {"only beta, stable selected", {{{"beta", release("2.0")}}}, ReleaseChannel::stable, nullptr, false},
        {"no releases", {{}}, ReleaseChannel::beta, nullptr, false},
        {"no catalog entry", std::nullopt, ReleaseChannel::stable, nullptr, false},
    };
    for (const auto& c : cases) {
        ManagedTool t = tool();
        if (c.channels) t.manifest = manifest(*c.channels);
        t.selectedChannel = c.selected;
        const ReleaseChannelInfo* active = t.activeRelease();
        if (c.activeVersion) {
            // Needed before the version is read through the pointer.
            ASSERT_NE(active, nullptr) << c.what;
            EXPECT_EQ(active->version, c.activeVersion) << c.what;
        } else {
            EXPECT_EQ(active, nullptr) << c.what;
        }
        EXPECT_EQ(t.canInstallFromRemote(), c.canInstall) << c.what;
    }
}

TEST(ManagedToolNames, DisplayNamesTakeTheFirstNonEmptyCandidate) {
    struct Names {
        std::optional<LocalizedText> catalog;
        // The Chinese name can be absent as well as empty, while the English one is a plain text;
        // the pair mirrors the fields of the two records.
        std::optional<std::pair<std::optional<std::string>, std::string>> installed;  // zh, en
        std::optional<std::pair<std::optional<std::string>, std::string>> project;
    };
    // The Chinese name is looked for in the catalog, the installed app and the project, and only
    // then do the English names follow in the same order. The English name uses the second half of
    // that list. Both end at the tool's id. For example, with an empty catalog name, a project
    // named "项目名" wins over an installed app's "Inst" for the Chinese name, yet the English name
    // is "Inst".
    const struct {
        const char* what;
        Names names;
        const char* zh;
        const char* en;
    } cases[] = {
        {"catalog names", {LocalizedText{"像素画板", "Pixel Board"}, {{"已装名", "Inst"}}, {}}, "像素画板", "Pixel Board"},
        {"empty Chinese falls to English catalog name", {LocalizedText{"", "Pixel Board"}, {{std::nullopt, "Inst"}}, {}},
         "Pixel Board", "Pixel Board"},
        {"installed Chinese before English catalog name", {LocalizedText{"", "Pixel Board"}, {{"已装名", "Inst"}}, {}},
         "已装名", "Pixel Board"},
        {"project Chinese before any English", {LocalizedText{"", ""}, {{std::nullopt, "Inst"}}, {{"项目名", "Proj"}}},
         "项目名", "Inst"},
        {"installed empty Chinese skipped", {std::nullopt, {{"", "Inst"}}, {{std::nullopt, "Proj"}}}, "Inst", "Inst"},
        {"project English last", {LocalizedText{"", ""}, {{"", ""}}, {{"", "Proj"}}}, "Proj", "Proj"},
        {"spaces are not empty", {std::nullopt, {{" ", "Inst"}}, {}}, " ", "Inst"},
        {"project only, no names", {std::nullopt, {}, {{std::nullopt, ""}}}, "pixel-board", "pixel-board"},
        {"nothing", {}, "pixel-board", "pixel-board"},
    };
    for (const auto& c : cases) {
        ManagedTool t = tool();
        if (c.names.catalog) {
            t.manifest = manifest();
            // Replaces the name that manifest() fills in, which would otherwise always win.
            t.manifest->name = *c.names.catalog;
        }
        if (c.names.installed) {
            t.installed = installed("1.0");
            // Both names are overwritten, the English one too, because installed() presets it to
            // "Pixel Board" and that would hide the fallback under test.
            t.installed->displayNameZh = c.names.installed->first;
            t.installed->displayNameEn = c.names.installed->second;
        }
        if (c.names.project) {
            t.localProject = project();
            t.localProject->displayNameZh = c.names.project->first;
            t.localProject->displayNameEn = c.names.project->second;
        }
        EXPECT_EQ(t.displayNameZh(), c.zh) << c.what;
        EXPECT_EQ(t.displayNameEn(), c.en) << c.what;
    }
}

TEST(ManagedToolNames, TaglineFallsBackToProjectThenBundleId) {
    // The catalog's tagline is taken in its primary form, so its English text still comes before
    // the project's. An empty text passes the question on, a single space does not, and the bundle
    // id is the last resort.
    const struct {
        const char* what;
        std::optional<LocalizedText> catalog;
        std::optional<std::optional<std::string>> projectTagline;  // outer: project present
        const char* expected;
    } cases[] = {
        {"Chinese primary", LocalizedText{"随手画", "Sketch"}, {{"项目标语"}}, "随手画"},
        {"English when Chinese is empty", LocalizedText{"", "Sketch"}, {{"项目标语"}}, "Sketch"},
        {"spaces count as text", LocalizedText{" ", "Sketch"}, std::nullopt, " "},
        {"project tagline", LocalizedText{"", ""}, {{"项目标语"}}, "项目标语"},
        {"empty project tagline", LocalizedText{"", ""}, {{""}}, "com.orvane.PixelBoard"},
        {"project without tagline", std::nullopt, {{std::nullopt}}, "com.orvane.PixelBoard"},
        {"nothing", std::nullopt, std::nullopt, "com.orvane.PixelBoard"},
    };
    for (const auto& c : cases) {
        ManagedTool t = tool();
        if (c.catalog) {
            t.manifest = manifest();
            t.manifest->tagline = *c.catalog;
        }
        if (c.projectTagline) {
            t.localProject = project();
            t.localProject->tagline = *c.projectTagline;
        }
        EXPECT_EQ(t.tagline(), c.expected) << c.what;
    }
}

TEST(ManagedToolNames, AppBundleNameFallbacksTestPresenceNotEmptiness) {
    // Unlike the display names, the first source that is present answers, even with an empty text.
    // The order is the installed app, the catalog entry, the project's own bundle name, and then a
    // name made by adding ".app" to the project's English name or, if that is empty, to the id.
    // The derived names are the only step where emptiness matters.
    const struct {
        const char* what;
        // A function and not plain data, because the rows set different fields on different
        // sources.
        std::function<void(ManagedTool&)> setUp;
        const char* expected;
    } cases[] = {
        {"installed first",
         [](ManagedTool& t) {
             t.installed = installed("1");
             t.installed->appBundleName = "Renamed.app";
             t.manifest = manifest();
         },
         "Renamed.app"},
        {"installed empty stays empty",
         [](ManagedTool& t) {
             t.installed = installed("1");
             t.installed->appBundleName = "";
             t.manifest = manifest();
         },
         ""},
        {"catalog entry", [](ManagedTool& t) { t.manifest = manifest(); }, "Pixel Board.app"},
        {"catalog empty stays empty",
         [](ManagedTool& t) {
             t.manifest = manifest();
             t.manifest->appBundleName = "";
             t.localProject = project();
             t.localProject->appBundleName = "Proj.app";
         },
         ""},
        {"project's name",
         [](ManagedTool& t) {
             t.localProject = project();
             t.localProject->appBundleName = "Proj.app";
         },
         "Proj.app"},
        {"project's empty name",
         [](ManagedTool& t) {
             t.localProject = project();
             t.localProject->appBundleName = "";
         },
         ""},
        {"project English display name",
         [](ManagedTool& t) { t.localProject = project(); }, "Pixel Board (dev).app"},
        {"id when the project has no English name",
         [](ManagedTool& t) {
             t.localProject = project();
             t.localProject->displayNameEn = "";
         },
         "pixel-board.app"},
        {"nothing", [](ManagedTool&) {}, "pixel-board.app"},
    };
    for (const auto& c : cases) {
        ManagedTool t = tool();
        c.setUp(t);
        EXPECT_EQ(t.appBundleName(), c.expected) << c.what;
    }
}

TEST(ManagedToolNames, CategoryDefaultsToDeveloperWithoutACatalogEntry) {
    ManagedTool t = tool();
    EXPECT_EQ(t.category(), ToolCategory::developer);
    // A project says nothing about the category, so adding one must leave the default in place.
    t.localProject = project();
    EXPECT_EQ(t.category(), ToolCategory::developer);
    t.manifest = manifest();
    // Set to something other than manifest()'s creative, so the result can be traced to this
    // field.
    t.manifest->category = ToolCategory::ai;
    EXPECT_EQ(t.category(), ToolCategory::ai);
}

TEST(ManagedToolMatching, TrimsLowerCasesAndSearchesEveryCandidateAsOneSubstring) {
    ManagedTool t = tool();
    t.manifest = manifest();
    // The Chinese part has an inner space and a second phrase, so the table can search for text in
    // the middle of the tagline.
    t.manifest->tagline = {"随手画 快速草图", "Sketch anything"};
    t.localProject = project();
    // The query is trimmed, lower-cased and then looked for as one piece in each text in turn. An
    // empty or blank query matches everything. "pixel sketch" fails since no single text contains
    // it, and "pixel\nboard" fails because white space inside the query is neither removed nor
    // turned into a space.
    const struct {
        const char* query;
        bool matches;
    } cases[] = {
        {"", true},
        {"   ", true},
        {"\n\t \u3000", true},            // every kind of white space
        {"pixel-board", true},            // id
        {"COM.ORVANE.pixelboard", true},  // bundle id, any case
        {"像素", true},                    // Chinese name
        {"  Pixel BOARD\n", true},        // English name, trimmed, lower-cased
        {"\u3000board\u3000", true},      // ideographic spaces trimmed
        {"快速草图", true},                // tagline (its primary form)
        {"创作", true},                    // category title 画板与创作
        {"pixelboard-src", true},         // project folder
        {"sketch anything", false},       // the English tagline is not the primary one
        {"pixel sketch", false},          // never split into words
        {"board pixel", false},
        {"pixel\nboard", false},
        {"开发", false},                   // a creative tool
        {"xyz", false},
    };
    for (const auto& c : cases) EXPECT_EQ(t.matches(c.query), c.matches) << "\"" << c.query << "\"";
}

TEST(ManagedToolMatching, ReachesFallbacksCategoryTitleAndUnicodeCase) {
    ManagedTool local = tool();  // no catalog entry: category developer
    local.id = "Hammer";
    local.bundleId = "dev.Hammer";
    // The developer category is titled 开发辅助, so both halves of the title are found although
    // nothing else in this tool is Chinese. 画板 belongs to the creative title.
    EXPECT_TRUE(local.matches("开发"));
    EXPECT_TRUE(local.matches("辅助"));
    EXPECT_FALSE(local.matches("画板"));

    ManagedTool french = tool();
    french.manifest = manifest();
    // With an empty Chinese name, both display names come from the English text.
    french.manifest->name = {"", "ÉCRAN Ωmega"};
    // É takes more than one byte in UTF-8, so lower-casing only the letters A to Z would miss this
    // match.
    EXPECT_TRUE(french.matches("écran"));  // beyond ASCII
    // The query is lower-cased as well as the name; the next line finds the same word already in
    // small letters.
    EXPECT_TRUE(french.matches("ΩMEGA"));
    EXPECT_TRUE(french.matches("ωmega"));

    // The candidates are not trimmed: a query may include a name's own spaces.
    ManagedTool spaced = tool();
    spaced.localProject = project();
    spaced.localProject->folderName = "  padded folder  ";
    // Spans the space between the two words, which has to match exactly; the next line leaves it
    // out and finds nothing.
    EXPECT_TRUE(spaced.matches("d folder"));
    EXPECT_FALSE(spaced.matches("paddedfolder"));

    // Matching is not anchored to the first candidate that fails.
    ManagedTool tagOnly = tool();
    tagOnly.localProject = project();
    // With no catalog entry the tagline comes from the project, and it is the only text here that
    // contains the query.
    tagOnly.localProject->tagline = "屏幕取色";
    EXPECT_TRUE(tagOnly.matches("取色"));
}

TEST(ManagedToolEquality, EveryFieldCounts) {
    // The project, the backups and the pin are left at their defaults, so that adding one of them
    // below is a real change.
    ManagedTool base = tool();
    base.manifest = manifest({{"stable", release("1.0")}});
    base.installed = installed("1.0");
    // The bundle id change differs only in case: equality is exact, although the search above
    // ignores case. Some entries change a value inside a source and others remove the whole
    // source, since both must be noticed.
    const std::vector<std::function<void(ManagedTool&)>> changes = {
        [](ManagedTool& t) { t.id = "other"; },
        [](ManagedTool& t) { t.bundleId = "com.orvane.pixelboard"; },
        [](ManagedTool& t) { t.manifest->channels.at("stable").version = "1.1"; },
        [](ManagedTool& t) { t.manifest.reset(); },
        [](ManagedTool& t) { t.installed->isRunning = true; },
        [](ManagedTool& t) { t.installed.reset(); },
        [](ManagedTool& t) { t.localProject = project(); },
        [](ManagedTool& t) { t.backups.push_back(RollbackSnapshot{}); },
        [](ManagedTool& t) { t.selectedChannel = ReleaseChannel::beta; },
        [](ManagedTool& t) { t.isPinned = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Copies the base anew, so the changes do not add up from one round to the next.
        ManagedTool changed = base;
        changes[i](changed);
        EXPECT_NE(changed, base) << i;
        // Distinct hashes are not guaranteed in general; for these fixed values they show that
        // each change reaches the hash as well as the comparison.
        EXPECT_NE(hashValue(changed), hashValue(base)) << i;
    }
    ManagedTool copy = base;
    EXPECT_EQ(copy, base);
    // Equal tools must hash alike for use in unordered containers, and this goes through the
    // std::hash form that those use by default.
    EXPECT_EQ(std::hash<ManagedTool>{}(copy), std::hash<ManagedTool>{}(base));
}

TEST(ToolInstallStatus, EqualityNeedsTheSameCaseAndPayload) {
    // Some entries share the text "1.0" in different cases, so the case must count. notInstalled
    // with no version and with an empty version are two different values.
    const Status all[] = {
        Status::updateAvailable("1.0", "2.0"), Status::updateAvailable("1.0", "2.1"), Status::installed("1.0"),
        Status::installed("2.0"),             Status::notInstalled(std::nullopt),   Status::notInstalled(""),
        Status::notInstalled("1.0"),          Status::localOnly(),
    };
    for (std::size_t i = 0; i < std::size(all); ++i) {
        for (std::size_t j = 0; j < std::size(all); ++j) {
            EXPECT_EQ(all[i] == all[j], i == j) << i << " vs " << j;
            // The diagonal is left out, as a value always has the same hash as itself.
            if (i != j) {
                EXPECT_NE(hashValue(all[i]), hashValue(all[j])) << i << " vs " << j;
            }
        }
    }
    // Two separately built values are compared here, whereas the loop only finds equality when it
    // compares an object with itself.
    EXPECT_EQ(Status::localOnly(), Status::localOnly());
    EXPECT_EQ(hashValue(Status::installed("1.0")), hashValue(Status::installed("1.0")));
}

}  // namespace
}  // namespace orvane
