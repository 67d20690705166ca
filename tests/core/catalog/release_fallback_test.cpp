/*
 * Checks how a tool without a stable channel gets one from the latest GitHub release of its
 * repository. The first tests take the steps one at a time without a network: decoding the JSON,
 * choosing an asset, turning both into a channel record, and judging the repository text. The
 * ReleaseFallbackTest cases then run the whole path through a CatalogLoader against a local test
 * server, whose request log shows what was asked for and what was not. Answers have to be
 * registered with the server before the loader is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "catalog_fixtures.hpp"
#include "core/catalog/catalog_loader.hpp"
#include "core/catalog/github_release_dto.hpp"

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testing::idsOf;
using testing::makeManifest;
using testing::makeRelease;
using Doc = nlohmann::json;

std::string releaseDocument(const std::string& tag, std::vector<std::pair<std::string, std::string>> assets,
                            const char* extra = "") {
    Doc doc = Doc::parse(std::string(R"({"tag_name":"", "body":"- 新功能", "published_at":"2025-04-01T12:00:00Z",
                                          "assets":[], "draft": false)") +
                         extra + "}");
    doc["tag_name"] = tag;
    int size = 1000;
    for (const auto& [name, url] : assets) {
        // Sizes count up from 1000, so the second asset has 1001 and a mix-up between assets
        // shows. The id, like draft above, is a key the decoded type has no field for: the decoder
        // has to pass over it.
        doc["assets"].push_back({{"name", name}, {"size", size++}, {"browser_download_url", url}, {"id", 9}});
    }
    return doc.dump();
}

TEST(GitHubReleaseDTOTest, DecodesStrictly) {
    const auto good = decodeGitHubRelease(releaseDocument("v1.4.0", {{"A.dmg", "https://dl.example/A.dmg"}}));
    ASSERT_TRUE(good) << good.error().description();
    EXPECT_EQ(good->tagName, "v1.4.0");
    EXPECT_EQ(good->body, "- 新功能");
    EXPECT_EQ(good->publishedAt, text::parseISO8601("2025-04-01T12:00:00Z"));
    ASSERT_EQ(good->assets.size(), 1u);
    EXPECT_EQ(good->assets[0], (AssetDTO{"A.dmg", 1000, "https://dl.example/A.dmg"}));

    // null is accepted for the notes and the date, which then come out empty. The table below
    // shows that tag_name and assets get no such leniency.
    const auto nulls = decodeGitHubRelease(R"({"tag_name":"1","body":null,"published_at":null,"assets":[]})");
    ASSERT_TRUE(nulls) << nulls.error().description();
    EXPECT_FALSE(nulls->body);
    EXPECT_FALSE(nulls->publishedAt);

    // A single wrong field fails the whole document; it is not dropped or replaced by a default.
    // That holds inside an asset too, where a size of "12" or 1.5 is refused, and for a date with
    // fractional seconds, which is an error and not a missing date.
    for (const char* bad : {
             R"({"body":"x","assets":[]})",
             R"({"tag_name":null,"assets":[]})",
             R"({"tag_name":"v1"})",
             R"({"tag_name":"v1","assets":null})",
             R"({"tag_name":"v1","assets":[{"name":"a.dmg","size":"12","browser_download_url":"https://x/a"}]})",
             R"({"tag_name":"v1","assets":[{"name":"a.dmg","size":1.5,"browser_download_url":"https://x/a"}]})",
             R"({"tag_name":"v1","assets":[{"name":"a.dmg","size":1}]})",
             R"({"tag_name":"v1","assets":[{"name":"a.dmg","size":1,"browser_download_url":7}]})",
             R"({"tag_name":"v1","published_at":"2025-04-01T12:00:00.123Z","assets":[]})",
             R"({"tag_name":2,"assets":[]})",
             R"(["tag_name"])",
             "not json",
         }) {
        EXPECT_FALSE(decodeGitHubRelease(bad)) << bad;
    }
}

// Exactly one leading v goes, so vv2.0 becomes v2.0, and a capital V stays. A tag of just v, or an
// empty one, still gives a release, with an empty version.
TEST(GitHubReleaseDTOTest, TagsLoseOneLowerCaseV) {
    struct Case {
        const char* tag;
        const char* version;
    };
    for (const auto& c : {Case{"v1.4.0", "1.4.0"}, Case{"vv2.0", "v2.0"}, Case{"V3.0", "V3.0"}, Case{"4.0", "4.0"},
                          Case{"v", ""}, Case{"", ""}}) {
        // The asset is there because a release without a usable one converts to nothing, which
        // would hide the version under test.
        GitHubReleaseDTO dto{c.tag, std::nullopt, std::nullopt, {{"A.dmg", 5, "https://dl.example/A.dmg"}}};
        const auto release = releaseFromGitHub(dto);
        ASSERT_TRUE(release) << c.tag;
        EXPECT_EQ(release->version, c.version) << c.tag;
    }
}

TEST(GitHubReleaseDTOTest, BuildsTheStableReleaseFromTheChosenAsset) {
    const auto when = text::parseISO8601("2025-04-01T12:00:00Z");
    // The Intel archive comes first on purpose: taking the first asset blindly would give size 10
    // and a zip where 20 and a dmg are expected.
    GitHubReleaseDTO dto{"v1.4.0", "- 说明", when,
                         {{"App-x86_64.zip", 10, "https://dl.example/App-x86_64.zip"},
                          {"App.dmg", 20, "https://dl.example/App.dmg"}}};
    const auto release = releaseFromGitHub(dto);
    ASSERT_TRUE(release);
    ReleaseChannelInfo expected;
    expected.version = "1.4.0";
    // The DTO carries neither a system version nor an architecture, so the conversion itself has
    // to supply these two values.
    expected.minMacOS = "26.0";
    expected.arch = {"arm64"};
    expected.publishedAt = when;
    expected.downloadURL = "https://dl.example/App.dmg";
    expected.archiveType = ArchiveType::dmg;
    expected.sizeBytes = 20;
    expected.releaseNotesMarkdown = "- 说明";
    EXPECT_EQ(*release, expected);
}

TEST(GitHubReleaseDTOTest, AssetChoice) {
    struct Case {
        std::vector<std::string> names;
        std::optional<std::string> chosen;
        ArchiveType type = ArchiveType::dmg;
    };
    // Position in the list decides among assets not marked x86_64: App.zip beats a later
    // App-arm64.dmg, so neither the arm64 mark nor the dmg type gives priority. An x86_64 asset
    // loses to a later arm64 one but is taken when it stands alone. Extensions match in either
    // case and must end the name, so App.dmg.sha256 does not count as a dmg.
    const std::vector<Case> cases = {
        {{"App-x86_64.dmg", "App-arm64.dmg"}, "App-arm64.dmg"},
        {{"App.zip", "App-arm64.dmg"}, "App.zip", ArchiveType::zip},
        {{"App-x86_64.dmg"}, "App-x86_64.dmg"},
        {{"App-x86_64-arm64.dmg"}, "App-x86_64-arm64.dmg"},
        {{"App.DMG"}, "App.DMG"},
        {{"App-ARM64.ZIP", "App.dmg"}, "App-ARM64.ZIP", ArchiveType::zip},
        {{"App.tar.gz"}, std::nullopt},
        {{"App.dmg.sha256", "notes.txt"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<AssetDTO> assets;
        for (const auto& name : c.names) assets.push_back({name, 1, "https://dl.example/" + name});
        const auto release = releaseFromGitHub(GitHubReleaseDTO{"1", std::nullopt, std::nullopt, assets});
        const std::string label = c.names.empty() ? "(none)" : c.names.front();
        // A row without a chosen name expects no release at all, not a release with an empty
        // download address.
        if (!c.chosen) {
            EXPECT_FALSE(release) << label;
            continue;
        }
        ASSERT_TRUE(release) << label;
        EXPECT_EQ(release->downloadURL, "https://dl.example/" + *c.chosen) << label;
        EXPECT_EQ(release->archiveType, c.type) << label;
    }
}

// The scheme is checked before the architecture preference: the three arm64 names drop out, and
// the Intel asset wins as the only one with an https address. Without it the answer is null.
TEST(GitHubReleaseDTOTest, AssetsWithoutAnHttpsAddressAreNeverChosen) {
    const std::vector<AssetDTO> assets = {
        {"App-arm64.dmg", 1, "http://dl.example/App-arm64.dmg"},
        {"App-arm64.zip", 2, "file:///tmp/App-arm64.zip"},
        {"App2-arm64.dmg", 3, "not an address"},
        {"App-x86_64.dmg", 4, "https://dl.example/App-x86_64.dmg"},
    };
    // The result is a pointer, not a copy, so the list has to stay alive while chosen is read. The
    // call on a temporary list below only compares its result with null.
    const AssetDTO* chosen = chooseAsset(assets);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->size, 4);
    EXPECT_EQ(chooseAsset({assets[0], assets[1], assets[2]}), nullptr);
}

TEST(GitHubReleaseDTOTest, RepositoryTexts) {
    for (const char* good : {"orvane/pintra", "a/b", "A-1_b.c/x.y-z_", "owner/..name", ".a/b."}) {
        EXPECT_TRUE(isValidGitHubRepo(good)) << good;
    }
    // Exactly two non-empty parts are needed, made of letters, digits, dot, dash and underscore. A
    // part that is just . or .. is refused because it would move the request path, while ..name
    // and .a above are ordinary names. Refusing the percent sign keeps encoded slashes and dots
    // out as well.
    for (const char* bad : {"", "a", "/b", "a/", "a/b/c", "../b", "a/..", "./b", "a/.", "a b/c", "a/b?x=1",
                            "a/b#f", "a%2fb/c", "a/b\n", "ä/b", "a\\b/c", "a/b/"}) {
        EXPECT_FALSE(isValidGitHubRepo(bad)) << bad;
    }
}

// The loader, its client and the server come from the inherited fixture. GoogleTest builds a new
// fixture object for each test, so routes and logged requests do not carry over from one test to
// the next.
class ReleaseFallbackTest : public ::testing::Test, protected testing::LoaderFixture {
protected:
    // Must match the path the loader builds. The /api prefix also lets apiRequests tell release
    // lookups from catalog downloads on the same server.
    std::string releasePath(const std::string& repo) const { return "/api/repos/" + repo + "/releases/latest"; }

    // The tool starts without channels, so a stable channel seen on it later can only come from
    // the lookup.
    ToolManifest withRepo(const std::string& id, std::optional<std::string> repo) const {
        ToolManifest m = makeManifest(id, "com.example." + id);
        m.githubRepo = std::move(repo);
        return m;
    }

    // Paths asked for under /api.
    std::vector<std::string> apiRequests() const {
        std::vector<std::string> paths;
        for (const auto& r : server.requests()) {
            if (r.path.starts_with("/api")) paths.push_back(r.path);
        }
        return paths;
    }
};

TEST_F(ReleaseFallbackTest, FillsAMissingStableChannelAndNothingElse) {
    const std::string assets = "https://dl.example/Beta-arm64.dmg";
    server.serve(releasePath("acme/beta-only"), releaseDocument("v1.4.0", {{"Beta-arm64.dmg", assets}}));
    // A perfectly good answer for a tool that must not ask: if the loader asked anyway, 9.9.9
    // could replace 1.0 and the request count would show it.
    server.serve(releasePath("acme/has-stable"), releaseDocument("v9.9.9", {{"X.dmg", assets}}));
    server.serve(releasePath("acme/forbidden"), "{\"message\":\"rate limited\"}", 403);
    server.serve(releasePath("acme/garbled"), "{\"tag_name\": 5}");
    server.serve(releasePath("acme/no-asset"), releaseDocument("v1", {{"App.tar.gz", "https://dl.example/a.tgz"}}));
    server.serve(releasePath("acme/nulls"),
                 R"({"tag_name":"v2","body":null,"published_at":null,
                     "assets":[{"name":"N.zip","size":77,"browser_download_url":"https://dl.example/N.zip"}]})");

    ToolManifest betaOnly = withRepo("beta-only", "acme/beta-only");
    betaOnly.channels = {{"beta", makeRelease("2.0-beta")}};
    ToolManifest hasStable = withRepo("has-stable", "acme/has-stable");
    hasStable.channels = {{"stable", makeRelease("1.0")}};
    // Only the exact key "stable" counts as a stable channel.
    ToolManifest upperStable = withRepo("upper-stable", "acme/nulls");
    upperStable.channels = {{"Stable", makeRelease("0.1")}};

    const std::vector<ToolManifest> input = {
        withRepo("no-repo", std::nullopt), withRepo("empty-repo", ""), hasStable,
        betaOnly, withRepo("missing", "acme/missing"), withRepo("forbidden", "acme/forbidden"),
        withRepo("garbled", "acme/garbled"), withRepo("no-asset", "acme/no-asset"), upperStable,
    };
    const auto output = loader.enrichWithGitHubReleases(input);

    ASSERT_EQ(idsOf(output), idsOf(input));  // input order, whatever finished first
    for (std::size_t i = 0; i < input.size(); ++i) {
        // These two are the only ones that gain a channel. The others must come back equal to
        // their input, whether they never asked or met a 404, a 403, a malformed document or a
        // release without a usable asset.
        if (input[i].id == "beta-only" || input[i].id == "upper-stable") continue;
        EXPECT_EQ(output[i], input[i]) << input[i].id;
    }
    // Positions 3 and 8 are betaOnly and upperStable in the input list; inserting a tool before
    // them shifts these indexes.
    const auto& gained = output[3];
    ASSERT_EQ(gained.channels.size(), 2u);
    EXPECT_EQ(gained.channels.at("beta").version, "2.0-beta");
    const auto& stable = gained.channels.at("stable");
    EXPECT_EQ(stable.version, "1.4.0");
    EXPECT_EQ(stable.downloadURL, assets);
    EXPECT_EQ(stable.releaseNotesMarkdown, "- 新功能");
    // The decoded asset has a name, a size and an address but no checksum, so there is nothing to
    // fill this from.
    EXPECT_FALSE(stable.sha256);

    const auto& nulls = output[8].channels.at("stable");
    EXPECT_EQ(nulls.version, "2");
    EXPECT_EQ(nulls.archiveType, ArchiveType::zip);
    EXPECT_EQ(nulls.sizeBytes, 77);
    EXPECT_FALSE(nulls.releaseNotesMarkdown);
    EXPECT_FALSE(nulls.publishedAt);
    EXPECT_EQ(output[8].channels.at("Stable").version, "0.1");

    EXPECT_EQ(server.requestCount(releasePath("acme/has-stable")), 0u);
    // Nine tools make six requests: no-repo and empty-repo have nothing to ask for, and has-stable
    // needs nothing.
    EXPECT_EQ(apiRequests().size(), 6u);
    for (const auto& r : server.requests()) {
        EXPECT_EQ(r.header("Accept"), "application/vnd.github+json") << r.path;
        EXPECT_EQ(r.header("User-Agent"), "OrvaneTools/0.1") << r.path;
        EXPECT_EQ(r.header("Authorization"), "") << r.path;
    }
}

// The result has two layers. The outer one fails when the answer could not be obtained or decoded;
// the inner optional is empty when there is an answer but no release to use. Check the outer layer
// before reading the inner one.
TEST_F(ReleaseFallbackTest, FetchLatestReleaseSeparatesNoReleaseFromFailure) {
    server.serve(releasePath("acme/ok"), releaseDocument("v1", {{"A.dmg", "https://dl.example/A.dmg"}}));
    server.serve(releasePath("acme/garbled"), "[]");

    const auto ok = loader.fetchLatestGitHubRelease("acme/ok");
    ASSERT_TRUE(ok);
    ASSERT_TRUE(ok->has_value());
    EXPECT_EQ((*ok)->version, "1");

    const auto missing = loader.fetchLatestGitHubRelease("acme/missing");  // 404
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());

    // A refusal is no release, however much it says.
    server.serve(releasePath("acme/limited"), std::string(CatalogLoader::kMaxReleaseDocumentBytes + 1, ' '), 403,
                 "application/octet-stream");
    // The 403 body is one byte longer than kMaxReleaseDocumentBytes, so the status has to settle
    // the outcome before the length can turn it into an error.
    const auto limited = loader.fetchLatestGitHubRelease("acme/limited");
    ASSERT_TRUE(limited) << limited.error().description();
    EXPECT_FALSE(limited->has_value());

    // The served text [] is valid JSON but not an object, so this is a decoding error and not an
    // empty release.
    const auto garbled = loader.fetchLatestGitHubRelease("acme/garbled");
    ASSERT_FALSE(garbled);
    EXPECT_EQ(garbled.error().kind, CatalogError::Kind::decoding);

    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and no outside network is needed.
    CatalogLoader unreachable(client, "https://127.0.0.1:1");
    const auto refused = unreachable.fetchLatestGitHubRelease("acme/ok");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CatalogError::Kind::transport);
}

// Takes the address of every request and answers none of them.
class RecordingClient final : public platform::HttpClient {
public:
    // The address is noted before the failure is returned and the handler is never called, so the
    // caller sees a connection error while the test keeps the exact URL.
    Expected<platform::HttpResponseHead, platform::HttpError> stream(const platform::HttpRequest& request,
                                                                     const platform::HttpStreamHandler&) override {
        urls.push_back(request.url);
        return unexpected(platform::HttpError{platform::HttpError::Kind::cannotConnect, request.url, {}, 0});
    }
    // Filled without a lock, which suits the one lookup made below but not the concurrent requests
    // of enrichWithGitHubReleases.
    std::vector<std::string> urls;
};

TEST(ReleaseFallbackAddress, TheDefaultBaseIsThePublicService) {
    auto recorder = std::make_shared<RecordingClient>();
    // No base address is passed, so the default applies. The test keeps its own pointer to the
    // recorder to read the address afterwards.
    const CatalogLoader loader(recorder);
    EXPECT_FALSE(loader.fetchLatestGitHubRelease("acme/tool"));
    EXPECT_EQ(recorder->urls, std::vector<std::string>{"https://api.github.com/repos/acme/tool/releases/latest"});
}

TEST_F(ReleaseFallbackTest, BadRepositoryTextsAreNeverRequested) {
    std::vector<ToolManifest> input;
    int i = 0;
    for (const char* repo : {"../../etc", "acme/../x", "a/b/c", "acme", "acme/x?y=1", "acme/x#f", "acme /x",
                             "acme/%2e%2e", "./x", "acme/.."}) {
        input.push_back(withRepo("bad" + std::to_string(i++), repo));
    }
    const auto output = loader.enrichWithGitHubReleases(input);
    EXPECT_EQ(output, input);
    EXPECT_TRUE(server.requests().empty());
    // Reading through the arrow needs a successful outer result: a malformed repository text
    // counts as having no release, not as an error.
    EXPECT_FALSE(loader.fetchLatestGitHubRelease("acme/..")->has_value());
    EXPECT_TRUE(server.requests().empty());
}

// The last argument of loadCatalogs switches the lookup on. The first run leaves it off, the
// second turns it on for the same sources.
TEST_F(ReleaseFallbackTest, RunsOnlyWhenAskedAndStaysSilent) {
    server.serve("/c.json", testing::catalogDocument({withRepo("gains", "acme/gains"), withRepo("lost", "acme/lost")}));
    server.serve(releasePath("acme/gains"), releaseDocument("v3.0", {{"G.dmg", "https://dl.example/G.dmg"}}));
    const std::vector<CatalogSourceConfig> sources = {testing::source("目录", server.url("/c.json"))};

    const auto off = loader.loadCatalogs(sources, true, false);
    // This also prepares the second run: the request log is not cleared in between, so only an
    // empty one here lets the later list be put down to that run alone.
    EXPECT_TRUE(apiRequests().empty());
    // The built-in tools are in the result too and have channels of their own, so only the two
    // catalog tools are looked at.
    for (const auto& m : off.manifests) {
        if (m.id == "gains" || m.id == "lost") {
            EXPECT_TRUE(m.channels.empty()) << m.id;
        }
    }

    const auto on = loader.loadCatalogs(sources, true, true);
    EXPECT_TRUE(on.warnings.empty());  // the 404 of acme/lost says nothing
    // The built-in tools have stable releases: only the two catalog tools are asked for.
    auto asked = apiRequests();  // concurrent, so in any order
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{releasePath("acme/gains"), releasePath("acme/lost")}));
    for (const auto& m : on.manifests) {
        if (m.id == "gains") {
            EXPECT_EQ(m.channels.at("stable").version, "3.0");
        }
        if (m.id == "lost") {
            EXPECT_TRUE(m.channels.empty());
        }
    }
    // The lookup may add channels but must not add, drop or reorder tools.
    EXPECT_EQ(idsOf(on.manifests), idsOf(off.manifests));
}

TEST_F(ReleaseFallbackTest, AtMostSixRequestsAreInFlight) {
    std::atomic<int> inFlight{0};
    std::atomic<int> most{0};
    std::vector<ToolManifest> input;
    for (int i = 0; i < 20; ++i) {
        const std::string repo = "fan/tool" + std::to_string(i);
        input.push_back(withRepo("tool" + std::to_string(i), repo));
        // The handlers run on server threads, hence the atomic counters, shared by reference. The
        // index is captured by value because the loop variable changes and is gone by the time a
        // request arrives.
        server.route(releasePath(repo), [&, i](const httplib::Request&, httplib::Response& response) {
            const int now = ++inFlight;
            // Raises the maximum without losing a larger value from another thread. When the
            // exchange fails, seen is reloaded: with now at 4 and seen at 3, a 5 stored meanwhile
            // makes seen 5 and ends the loop without a write.
            for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            // Keeps each request open long enough for others to overlap with it; instant answers
            // could leave the maximum at 1 even with a loader that fans out.
            std::this_thread::sleep_for(40ms);
            // Counts down before the answer is filled in. The client cannot have the answer and
            // start its next request while this one is still counted, which could push the maximum
            // past 6.
            --inFlight;
            response.set_content(
                releaseDocument("v" + std::to_string(i), {{"T.dmg", "https://dl.example/T" + std::to_string(i) + ".dmg"}}),
                "application/json");
        });
    }
    const auto output = loader.enrichWithGitHubReleases(input);
    ASSERT_EQ(output.size(), input.size());
    // Each repository has its own tag, so tool 7 must end up with version 7. A release attached to
    // the wrong tool would show even if the order of ids were right.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(output[i].id, input[i].id);
        ASSERT_EQ(output[i].channels.count("stable"), 1u) << i;
        EXPECT_EQ(output[i].channels.at("stable").version, std::to_string(i));
    }
    EXPECT_LE(most.load(), 6);
    EXPECT_GE(most.load(), 2);  // it does fan out
}

}  // namespace
}  // namespace orvane
