#include "core/models/preferences.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/json/json_document.hpp"

namespace orvane {
namespace {

using Doc = nlohmann::json;

// Hands back the error instead of reporting it, so tests that expect a failed read can use it
// without marking the test as failed.
Expected<AppPreferences, json::DecodeError> decode(std::string_view text) {
    return json::decodeDocument<AppPreferences>(text);
}

// A failed read is recorded without stopping the test, and the defaults stand in for the result.
// In tests that expect the defaults, the later comparison would still match, so the ADD_FAILURE is
// then the sole sign of trouble.
AppPreferences decodeOrFail(std::string_view text) {
    auto p = decode(text);
    if (!p) {
        ADD_FAILURE() << text << ": " << p.error().description();
        return AppPreferences::defaults();
    }
    return *p;
}

// Parsing the encoded bytes again lets tests check keys and JSON types without depending on
// spacing or key order in the text. An encoding error yields a null document after the failure is
// recorded.
Doc written(const AppPreferences& p) {
    auto bytes = json::encodeDocument(p);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().description();
        return {};
    }
    return Doc::parse(*bytes);
}

TEST(CatalogSourceConfig, OfficialSourceIsEnabledBuiltInAndSecure) {
    const CatalogSourceConfig& s = CatalogSourceConfig::officialOrvane();
    EXPECT_EQ(s.id, "com.orvane.official");
    EXPECT_EQ(s.name, "Orvane 官方源");
    // With a start position of 0, rfind can match at index 0 or not at all, so this is a prefix
    // test.
    EXPECT_EQ(s.urlString.rfind("https://", 0), 0u) << s.urlString;
    // The bare scheme plus path is 8 + 13 = 21 characters, so a longer string must have something
    // between them. Being an ASSERT, it also keeps size() - 13 below from wrapping around on a
    // short string.
    ASSERT_GT(s.urlString.size(), std::string("https:///catalog.json").size());
    EXPECT_EQ(s.urlString.substr(s.urlString.size() - 13), "/catalog.json");
    EXPECT_TRUE(s.isEnabled);
    EXPECT_TRUE(s.isBuiltIn);
    // Compares addresses: repeated calls must return a reference to the same object, not merely an
    // equal one.
    EXPECT_EQ(&CatalogSourceConfig::officialOrvane(), &s);
}

TEST(AppPreferences, DefaultsAreTheDocumentedValues) {
    const AppPreferences d = AppPreferences::defaults();
    EXPECT_EQ(d.schemaVersion, 1);
    EXPECT_EQ(d.sources, std::vector<CatalogSourceConfig>{CatalogSourceConfig::officialOrvane()});
    EXPECT_FALSE(d.developerModeEnabled);
    EXPECT_TRUE(d.workspacePaths.empty());
    EXPECT_EQ(d.maxBackupsPerTool, 3);
    EXPECT_FALSE(d.preferUserApplications);
    EXPECT_TRUE(d.enableGitHubReleaseFallback);
    EXPECT_TRUE(d.toolChannels.empty());
    EXPECT_TRUE(d.pinnedToolIds.empty());
    EXPECT_TRUE(d.autoCheckUpdates);
    EXPECT_EQ(d.checkIntervalHours, 2);
    EXPECT_TRUE(d.notifyOnUpdates);
    EXPECT_FALSE(d.autoUpdateIdleTools);
    EXPECT_TRUE(d.lastNotifiedVersions.empty());
    EXPECT_FALSE(d.idleAutoQuitEnabled);
    EXPECT_EQ(d.idleAutoQuitDefaultMinutes, 30);
    EXPECT_TRUE(d.toolIdleAutoQuitMinutes.empty());
    EXPECT_TRUE(d.metadata.empty());
}

TEST(AppPreferencesReading, MissingAndNullKeysTakeTheirDefaults) {
    EXPECT_EQ(decodeOrFail("{}"), AppPreferences::defaults());

    // The keys come from the encoder rather than a hand-kept list, so a newly written field is
    // tested with null as well once the count below is updated.
    Doc allNull = written(AppPreferences::defaults());
    // The binding refers to the element inside the document, so the assignment changes allNull
    // itself. The keys stay and their values become null.
    for (auto& [key, value] : allNull.items()) value = nullptr;
    ASSERT_EQ(allNull.size(), 18u);
    EXPECT_EQ(decodeOrFail(allNull.dump()), AppPreferences::defaults());

    AppPreferences five = AppPreferences::defaults();
    five.maxBackupsPerTool = 5;
    EXPECT_EQ(decodeOrFail(R"({"maxBackupsPerTool": 5})"), five);
}

TEST(AppPreferencesReading, AnEmptySourceListMeansNoSources) {
    EXPECT_TRUE(decodeOrFail(R"({"sources": []})").sources.empty());
    EXPECT_EQ(decodeOrFail(R"({"sources": null})").sources,
              std::vector<CatalogSourceConfig>{CatalogSourceConfig::officialOrvane()});

    const AppPreferences two = decodeOrFail(R"({"sources": [
        {"id": "b", "name": "B", "urlString": "file:///tmp/b.json", "isEnabled": false, "isBuiltIn": false, "x": 1},
        {"id": "a", "name": "A", "urlString": "https://a.example/catalog.json", "isEnabled": true, "isBuiltIn": false}]})");
    ASSERT_EQ(two.sources.size(), 2u);  // in file order, no official source added
    EXPECT_EQ(two.sources[0],
              (CatalogSourceConfig{"b", "B", "file:///tmp/b.json", false, false, {{"x", JSONValue::number(1)}}}));
    EXPECT_EQ(two.sources[1].id, "a");
}

TEST(AppPreferencesReading, OneWrongTypedKeyFailsTheWholeRead) {
    const std::string okSource = R"({"id": "a", "name": "A", "urlString": "u", "isEnabled": true, "isBuiltIn": false})";
    const struct {
        const char* key;
        std::string value;
    } cases[] = {
        {"schemaVersion", R"("1")"},
        {"schemaVersion", "1.5"},
        {"sources", "{}"},
        {"sources", R"(["official"])"},
        {"sources", R"([{"id": "a", "name": "A", "urlString": "u", "isEnabled": true}])"},  // lacks isBuiltIn
        {"sources",
         "[" + okSource + R"(, {"id": "b", "name": "B", "urlString": "u", "isEnabled": "yes", "isBuiltIn": false}])"},
        {"sources", R"([{"id": null, "name": "A", "urlString": "u", "isEnabled": true, "isBuiltIn": false}])"},
        {"sources", "[" + okSource + ", null]"},
        {"developerModeEnabled", "1"},
        {"workspacePaths", R"("~/Projects")"},
        {"workspacePaths", R"(["~/a", 2])"},
        {"maxBackupsPerTool", "2.5"},
        {"maxBackupsPerTool", "9223372036854775808"},
        {"preferUserApplications", R"("false")"},
        {"enableGitHubReleaseFallback", "0"},
        {"toolChannels", "[]"},
        {"toolChannels", R"({"pixel": "Beta"})"},
        {"toolChannels", R"({"pixel": "nightly"})"},
        {"toolChannels", R"({"pixel": null})"},
        {"pinnedToolIds", "[1]"},
        {"autoCheckUpdates", R"("yes")"},
        {"checkIntervalHours", R"("4")"},
        {"notifyOnUpdates", "[]"},
        {"autoUpdateIdleTools", "1"},
        {"lastNotifiedVersions", R"({"pixel": 1.2})"},
        {"idleAutoQuitEnabled", R"("true")"},
        {"idleAutoQuitDefaultMinutes", "30.5"},
        {"toolIdleAutoQuitMinutes", R"({"pixel": "15"})"},
        {"toolIdleAutoQuitMinutes", R"({"pixel": 1.5})"},
        {"metadata", "[]"},
    };
    for (const auto& c : cases) {
        // Valid keys before and after the bad one in reading order change nothing.
        Doc doc = Doc::parse(R"({"schemaVersion": 1, "developerModeEnabled": true, "metadata": {}})");
        doc[c.key] = Doc::parse(c.value);
        EXPECT_FALSE(decode(doc.dump()).hasValue()) << c.key << " = " << c.value;
    }
    EXPECT_FALSE(decode(R"({"maxBackupsPerTool": 4, "metadata": {"n": 1e400}})").hasValue());
    for (const char* doc : {"[]", "\"{}\"", "null", "", "{\"a\": }"}) EXPECT_FALSE(decode(doc).hasValue()) << doc;
}

TEST(AppPreferencesReading, ValuesAreKeptAsFound) {
    const AppPreferences p = decodeOrFail(R"({
        "schemaVersion": 7, "maxBackupsPerTool": -1, "checkIntervalHours": 0, "idleAutoQuitDefaultMinutes": -5,
        "workspacePaths": [" ~/a ", "~/a"], "pinnedToolIds": ["Pixel", "pixel"],
        "toolChannels": {"pixel": "beta", "Pixel": "stable"}, "lastNotifiedVersions": {"pixel": " 1.2 "},
        "toolIdleAutoQuitMinutes": {"pixel": 0, "board": -3}, "metadata": {"seen": null, "list": [1, "a"]},
        "futureKey": {"anything": true}, "SchemaVersion": "ignored"})");
    EXPECT_EQ(p.schemaVersion, 7);
    EXPECT_EQ(p.maxBackupsPerTool, -1);
    EXPECT_EQ(p.checkIntervalHours, 0);
    EXPECT_EQ(p.idleAutoQuitDefaultMinutes, -5);
    EXPECT_EQ(p.workspacePaths, (std::vector<std::string>{" ~/a ", "~/a"}));
    EXPECT_EQ(p.pinnedToolIds, (std::vector<std::string>{"Pixel", "pixel"}));
    EXPECT_EQ(p.toolChannels.at("pixel"), ReleaseChannel::beta);
    EXPECT_EQ(p.toolChannels.at("Pixel"), ReleaseChannel::stable);
    EXPECT_EQ(p.lastNotifiedVersions.at("pixel"), " 1.2 ");
    EXPECT_EQ(p.toolIdleAutoQuitMinutes.at("board"), -3);
    EXPECT_EQ(p.metadata.at("seen"), JSONValue::null());

    const Doc out = written(p);
    EXPECT_EQ(out["schemaVersion"], 7);
    EXPECT_EQ(out["toolChannels"], Doc::parse(R"({"Pixel": "stable", "pixel": "beta"})"));
    EXPECT_EQ(out["metadata"], Doc::parse(R"({"seen": null, "list": [1, "a"]})"));
    EXPECT_EQ(decodeOrFail(out.dump()), p);
}

TEST(AppPreferencesUnknownKeys, SurviveAChangeOfAKnownKeyInPlace) {
    // A newer version's fields and a user's own, at the top and in a source;
    // "SchemaVersion" differs from a known key only by case.
    const Doc file = Doc::parse(R"({
        "schemaVersion": 2, "checkIntervalHours": 6,
        "futureKey": {"nested": [1, 2.5, "a", null, true]}, "SchemaVersion": "mine", "zeta": -3,
        "sources": [
            {"id": "com.orvane.official", "name": "Orvane 官方源", "urlString": "https://o.example/catalog.json",
             "isEnabled": true, "isBuiltIn": true, "mirror": "https://m.example/catalog.json"},
            {"id": "team", "name": "团队", "urlString": "file:///srv/c.json", "isEnabled": false, "isBuiltIn": false}
        ]})");
    AppPreferences p = decodeOrFail(file.dump());
    EXPECT_EQ(p.unknownMembers.size(), 3u);
    ASSERT_EQ(p.sources.size(), 2u);
    EXPECT_EQ(p.sources[0].unknownMembers.size(), 1u);
    EXPECT_TRUE(p.sources[1].unknownMembers.empty());

    p.checkIntervalHours = 12;
    p.sources[0].isEnabled = false;
    const Doc out = written(p);
    EXPECT_EQ(out["checkIntervalHours"], 12);
    EXPECT_EQ(out["schemaVersion"], 2);
    EXPECT_EQ(out["futureKey"], file["futureKey"]);
    EXPECT_EQ(out["SchemaVersion"], "mine");
    EXPECT_EQ(out["zeta"], -3);
    EXPECT_EQ(out["sources"][0]["mirror"], "https://m.example/catalog.json");
    EXPECT_EQ(out["sources"][0]["isEnabled"], false);
    EXPECT_EQ(out["sources"][0].size(), 6u);
    EXPECT_EQ(out["sources"][1].size(), 5u);
    EXPECT_EQ(out.size(), 18u + 3u);
    EXPECT_EQ(decodeOrFail(out.dump()), p);

    // Still the stored form: keys sorted at every level.
    auto bytes = json::encodeDocument(p);
    ASSERT_TRUE(bytes.hasValue());
    EXPECT_LT(bytes->find("\"SchemaVersion\""), bytes->find("\"autoCheckUpdates\""));
    EXPECT_LT(bytes->find("\"isEnabled\": false"), bytes->find("\"mirror\""));
    EXPECT_LT(bytes->find("\"workspacePaths\""), bytes->find("\"zeta\""));
}

TEST(AppPreferencesUnknownKeys, CountForEqualityAndStillFailOnBadKnownKeys) {
    const AppPreferences plain = decodeOrFail(R"({"maxBackupsPerTool": 4})");
    const AppPreferences extra = decodeOrFail(R"({"maxBackupsPerTool": 4, "mine": 1})");
    EXPECT_NE(plain, extra);
    EXPECT_NE(hashValue(plain), hashValue(extra));
    EXPECT_NE(extra, decodeOrFail(R"({"maxBackupsPerTool": 4, "mine": 2})"));
    // Keeping unknown keys does not soften the reading of the known ones.
    EXPECT_FALSE(decode(R"({"mine": 1, "checkIntervalHours": "4"})").hasValue());
    EXPECT_FALSE(
        decode(R"({"sources": [{"id": "a", "name": "A", "urlString": "u", "isEnabled": true, "x": 1}]})").hasValue());
}

TEST(AppPreferencesWriting, AlwaysWritesExactlyTheEighteenKeys) {
    const std::vector<std::string> keys = {
        "autoCheckUpdates",
        "autoUpdateIdleTools",
        "checkIntervalHours",
        "developerModeEnabled",
        "enableGitHubReleaseFallback",
        "idleAutoQuitDefaultMinutes",
        "idleAutoQuitEnabled",
        "lastNotifiedVersions",
        "maxBackupsPerTool",
        "metadata",
        "notifyOnUpdates",
        "pinnedToolIds",
        "preferUserApplications",
        "schemaVersion",
        "sources",
        "toolChannels",
        "toolIdleAutoQuitMinutes",
        "workspacePaths",
    };
    AppPreferences noSources = AppPreferences::defaults();
    noSources.sources.clear();
    for (const AppPreferences& p : {AppPreferences::defaults(), noSources}) {
        const Doc out = written(p);
        std::vector<std::string> got;
        for (const auto& [k, v] : out.items()) got.push_back(k);
        EXPECT_EQ(got, keys);
    }
    const Doc out = written(AppPreferences::defaults());
    ASSERT_EQ(out["sources"].size(), 1u);
    EXPECT_EQ(out["sources"][0].size(), 5u);
    EXPECT_EQ(out["sources"][0]["id"], "com.orvane.official");
    EXPECT_EQ(out["sources"][0]["isBuiltIn"], true);
    EXPECT_EQ(out["toolChannels"], Doc::object());
    EXPECT_EQ(out["workspacePaths"], Doc::array());
    EXPECT_EQ(written(noSources)["sources"], Doc::array());
    EXPECT_EQ(decodeOrFail(written(noSources).dump()), noSources);

    auto bytes = json::encodeDocument(AppPreferences::defaults());
    ASSERT_TRUE(bytes.hasValue());
    EXPECT_NE(bytes->find("https://"), std::string::npos);  // slashes unescaped
}

TEST(AppPreferencesWriting, EveryFieldRoundTripsAndCountsForEquality) {
    AppPreferences p = AppPreferences::defaults();
    const std::vector<std::function<void(AppPreferences&)>> changes = {
        [](AppPreferences& q) { q.schemaVersion = 3; },
        [](AppPreferences& q) {
            q.sources.push_back({"x", "X", "https://x.example/c.json", false, false});
        },
        [](AppPreferences& q) { q.developerModeEnabled = true; },
        [](AppPreferences& q) { q.workspacePaths = {"/src"}; },
        [](AppPreferences& q) { q.maxBackupsPerTool = 1; },
        [](AppPreferences& q) { q.preferUserApplications = true; },
        [](AppPreferences& q) { q.enableGitHubReleaseFallback = false; },
        [](AppPreferences& q) { q.toolChannels.insert_or_assign("pixel", ReleaseChannel::beta); },
        [](AppPreferences& q) { q.pinnedToolIds = {"pixel"}; },
        [](AppPreferences& q) { q.autoCheckUpdates = false; },
        [](AppPreferences& q) { q.checkIntervalHours = 24; },
        [](AppPreferences& q) { q.notifyOnUpdates = false; },
        [](AppPreferences& q) { q.autoUpdateIdleTools = true; },
        [](AppPreferences& q) { q.lastNotifiedVersions["pixel"] = "1.2"; },
        [](AppPreferences& q) { q.idleAutoQuitEnabled = true; },
        [](AppPreferences& q) { q.idleAutoQuitDefaultMinutes = 45; },
        [](AppPreferences& q) { q.toolIdleAutoQuitMinutes["pixel"] = 10; },
        [](AppPreferences& q) { q.metadata["k"] = JSONValue::boolean(true); },
    };
    ASSERT_EQ(changes.size(), 18u);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        AppPreferences one = AppPreferences::defaults();
        changes[i](one);
        EXPECT_NE(one, AppPreferences::defaults()) << i;
        EXPECT_NE(hashValue(one), hashValue(AppPreferences::defaults())) << i;
        EXPECT_EQ(decodeOrFail(written(one).dump()), one) << i;
        changes[i](p);
    }
    EXPECT_EQ(decodeOrFail(written(p).dump()), p);
}

TEST(AppPreferences, EffectiveIdleAutoQuitMinutes) {
    const struct {
        std::map<std::string, std::int64_t> perTool;
        bool enabled;
        std::int64_t defaultMinutes;
        const char* tool;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {{{"a", 0}}, true, 30, "a", std::nullopt},  // a per-tool 0 switches the tool off
        {{{"a", 0}}, true, 30, "b", 30},
        {{{"a", 15}}, false, 30, "a", 15},  // a per-tool value applies with the switch off
        {{{"a", 15}}, false, 30, "b", std::nullopt},
        {{{"a", -4}}, true, 30, "a", std::nullopt},
        {{{"a", 1}}, false, 30, "a", 1},
        {{}, true, 0, "a", std::nullopt},
        {{}, true, -10, "a", std::nullopt},
        {{}, true, 1, "a", 1},
        {{}, false, 30, "a", std::nullopt},
        {{{"A", 15}}, false, 30, "a", std::nullopt},  // keys match exactly
        {{{"A", 15}}, true, 30, "a", 30},
    };
    for (const auto& c : cases) {
        AppPreferences p = AppPreferences::defaults();
        p.toolIdleAutoQuitMinutes = c.perTool;
        p.idleAutoQuitEnabled = c.enabled;
        p.idleAutoQuitDefaultMinutes = c.defaultMinutes;
        EXPECT_EQ(p.effectiveIdleAutoQuitMinutes(c.tool), c.expected)
            << c.tool << " enabled=" << c.enabled << " default=" << c.defaultMinutes;
    }
}

}  // namespace
}  // namespace orvane
