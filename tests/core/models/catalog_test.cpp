/*
 * Exercises the catalog record from JSON text to ToolCatalog and back, together with its equality,
 * its hash and the choice of a release by channel. Most tests start from the document built by
 * validCatalog(), change it through a JSON pointer or change the decoded record, and then decode,
 * encode or compare. Decoding is all or nothing: one bad value anywhere refuses the document,
 * while unknown keys and null optionals pass. Each test builds its own fixture, so changes in one
 * do not reach another.
 */
#include "core/models/catalog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/json/json_document.hpp"

namespace orvane {
namespace {

using Doc = nlohmann::json;
using json_pointer = Doc::json_pointer;

// A catalog with one manifest that uses every field and one that uses only the
// required ones.
Doc validCatalog() {
    // Many tests depend on these exact values and positions: tools[0] has both channels, with the
    // optional fields filled in "stable" and left out of "beta", and tools[1] has no optional
    // field at all. A change here can alter what the pointers below hit.
    return Doc::parse(R"({
      "schemaVersion": 1,
      "sourceId": "com.orvane.official",
      "name": "Orvane 官方目录",
      "homepage": "https://orvane.example/",
      "updatedAt": "2025-03-01T08:00:00Z",
      "metadata": {"generator": "export", "count": 2, "nested": {"a": [1, true, null]}},
      "tools": [
        {
          "id": "pixel-board",
          "bundleId": "com.orvane.PixelBoard",
          "name": {"zh-Hans": "像素画板", "en": "Pixel Board"},
          "tagline": {"zh-Hans": "随手画", "en": "Sketch anything"},
          "category": "creative",
          "appBundleName": "Pixel Board.app",
          "homepage": "https://orvane.example/pixel",
          "repository": "https://git.example/orvane/pixel",
          "githubRepo": "orvane/pixel",
          "iconSymbol": "paintbrush",
          "iconURL": "https://orvane.example/pixel.png",
          "license": "MIT",
          "documentExtensions": ["pxb", "png"],
          "requiredPermissions": ["screenRecording"],
          "channels": {
            "stable": {
              "version": "1.2.0", "build": "120", "minMacOS": "26.0", "arch": ["arm64"],
              "publishedAt": "2025-02-01T10:00:00Z",
              "downloadURL": "https://orvane.example/dl/pixel-1.2.0.dmg", "archiveType": "dmg",
              "sha256": "ab12", "sizeBytes": 1048576, "releaseNotesMarkdown": "- 修复/改进"
            },
            "beta": {
              "version": "1.3.0-beta.1", "minMacOS": "26.0", "arch": ["arm64", "x86_64"],
              "downloadURL": "https://orvane.example/dl/pixel-1.3.0b1.zip", "archiveType": "zip"
            }
          },
          "metadata": {"rank": 2.5}
        },
        {
          "id": "bare",
          "bundleId": "com.orvane.Bare",
          "name": {"zh-Hans": "", "en": ""},
          "tagline": {"zh-Hans": "", "en": ""},
          "category": "ai",
          "appBundleName": "Bare.app",
          "documentExtensions": [],
          "requiredPermissions": [],
          "channels": {},
          "metadata": {}
        }
      ]
    })");
}

// The document is turned back into text first, so every test goes through the same parser as real
// input and not through a ready-made tree.
Expected<ToolCatalog, json::DecodeError> decode(const Doc& doc) { return json::decodeDocument<ToolCatalog>(doc.dump()); }

ToolCatalog decodeOrFail(const Doc& doc) {
    auto decoded = decode(doc);
    if (!decoded) {
        // A fatal assertion can only be used in a function returning void, so this records a
        // failure and returns an empty catalog. The calling test goes on and may report further
        // mismatches that follow from this one.
        ADD_FAILURE() << decoded.error().description();
        return {};
    }
    return *decoded;
}

std::string encodeOrFail(const ToolCatalog& catalog) {
    auto bytes = json::encodeDocument(catalog);
    if (!bytes) {
        // As in decodeOrFail, the failure is recorded without stopping the caller, which then
        // works with an empty string.
        ADD_FAILURE() << bytes.error().description();
        return {};
    }
    return *bytes;
}

void removeAt(Doc& doc, const std::string& pointer) {
    // For "/tools/0/id" the parent is "/tools/0" and the last part is "id". The last part must be
    // an object key, since an array cannot be erased from by a string.
    json_pointer p(pointer);
    // at() throws when the parent does not exist, but erasing an absent key does nothing. A
    // misspelt last part therefore leaves the document valid and shows up as a mutation that was
    // not rejected.
    doc.at(p.parent_pointer()).erase(p.back());
}

// One named change to a document. The label is a plain pointer that is not copied, so it has to
// outlive the list; the callers pass string literals.
struct Mutation {
    const char* what;
    std::function<void(Doc&)> apply;
};

Mutation removed(const char* pointer) {
    // The lambda owns a copy of the pointer text, because it runs long after this function has
    // returned.
    return {pointer, [p = std::string(pointer)](Doc& d) { removeAt(d, p); }};
}
Mutation set(const char* pointer, Doc value) {
    // Indexing with a JSON pointer creates a missing object member, so the same helper replaces a
    // value and adds an unknown key such as "/unknown". The value is captured by copy and can be
    // applied to several documents.
    return {pointer, [p = std::string(pointer), value](Doc& d) { d[json_pointer(p)] = value; }};
}

TEST(CatalogDecoding, TheFixtureReadsWithEveryField) {
    const ToolCatalog c = decodeOrFail(validCatalog());
    // Stops here if the count is off, since the lines below index tools[0] and tools[1] directly.
    ASSERT_EQ(c.tools.size(), 2u);
    const ToolManifest& m = c.tools[0];
    EXPECT_EQ(c.updatedAt, text::parseISO8601("2025-03-01T08:00:00Z"));
    EXPECT_EQ(m.name.zhHans, "像素画板");
    EXPECT_EQ(m.category, ToolCategory::creative);
    EXPECT_EQ(m.githubRepo, "orvane/pixel");
    ASSERT_EQ(m.channels.size(), 2u);
    const ReleaseChannelInfo& stable = m.channels.at("stable");
    EXPECT_EQ(stable.sizeBytes, 1048576);
    EXPECT_EQ(stable.archiveType, ArchiveType::dmg);
    EXPECT_EQ(stable.publishedAt, text::parseISO8601("2025-02-01T10:00:00Z"));
    EXPECT_EQ(m.channels.at("beta").archiveType, ArchiveType::zip);
    // A key left out of the text reads as nullopt, not as an empty string.
    EXPECT_EQ(m.channels.at("beta").build, std::nullopt);
    EXPECT_EQ(m.metadata.at("rank"), JSONValue::number(2.5));
    EXPECT_EQ(c.tools[1].homepage, std::nullopt);
    EXPECT_TRUE(c.tools[1].channels.empty());
}

TEST(CatalogDecoding, RejectsTheWholeDocumentForOneBadValueAnywhere) {
    // Each entry breaks the fixture in one place, at different depths and in either tool. The size
    // limits sit at the edge of 64 bits: 9223372036854775808 is 2^63, one more than a signed
    // 64-bit integer holds, and 18446744073709551615 is 2^64 - 1, which fits only an unsigned one.
    // A size of 1.5 is refused for its fraction, whereas 1048576.0 is accepted in a later test.
    // Dates with fractional seconds, a lower-case z or no time are refused too.
    const std::vector<Mutation> mutations = {
        // required keys missing or null
        removed("/schemaVersion"), removed("/sourceId"), removed("/name"), removed("/updatedAt"), removed("/tools"),
        removed("/metadata"), set("/metadata", nullptr), set("/sourceId", nullptr),
        removed("/tools/0/id"), removed("/tools/0/bundleId"), removed("/tools/0/name"), removed("/tools/0/tagline"),
        removed("/tools/0/category"), removed("/tools/0/appBundleName"), removed("/tools/0/documentExtensions"),
        removed("/tools/1/requiredPermissions"), removed("/tools/0/channels"), removed("/tools/1/metadata"),
        set("/tools/1/metadata", nullptr), set("/tools/0/documentExtensions", nullptr),
        removed("/tools/0/channels/stable/version"), removed("/tools/0/channels/beta/minMacOS"),
        removed("/tools/0/channels/beta/arch"), removed("/tools/0/channels/beta/downloadURL"),
        removed("/tools/0/channels/stable/archiveType"), set("/tools/0/channels/stable/version", nullptr),
        // a LocalizedText lacking a key, or with a non-text
        removed("/tools/0/name/en"), removed("/tools/0/tagline/zh-Hans"), set("/tools/1/name/en", nullptr),
        set("/tools/1/name/zh-Hans", 1), set("/tools/0/name", "Pixel Board"),
        // wrong types
        set("/schemaVersion", "1"), set("/schemaVersion", 1.5), set("/schemaVersion", true),
        set("/sourceId", 7), set("/name", Doc::object()), set("/tools", Doc::object()), set("/tools/1", "bare"),
        set("/metadata", Doc::array()), set("/tools/0/documentExtensions", "pxb"),
        set("/tools/0/documentExtensions/1", 2), set("/tools/0/requiredPermissions", Doc::object()),
        set("/tools/0/channels", Doc::array()), set("/tools/0/channels/beta", nullptr),
        set("/tools/0/channels/stable/arch", "arm64"), set("/tools/0/homepage", 5),
        set("/tools/0/channels/stable/build", 120), set("/tools/0/channels/stable/sizeBytes", 1.5),
        set("/tools/0/channels/stable/sizeBytes", "1048576"),
        set("/tools/0/channels/stable/sizeBytes", 9223372036854775808.0),
        set("/tools/0/channels/stable/sizeBytes", Doc::parse("18446744073709551615")),
        // enumeration raw values outside their lists, or in another capitalisation
        set("/tools/1/category", "AI"), set("/tools/0/category", "Creative"), set("/tools/0/category", " creative"),
        set("/tools/0/category", ""), set("/tools/0/category", "tool"), set("/tools/0/category", 0),
        set("/tools/0/channels/stable/archiveType", "DMG"), set("/tools/0/channels/stable/archiveType", "pkg"),
        set("/tools/0/channels/stable/archiveType", 1),
        // dates
        set("/updatedAt", "2025-03-01T08:00:00.000Z"), set("/updatedAt", "2025-03-01"),
        set("/updatedAt", "2025-03-01T08:00:00z"), set("/updatedAt", 1740816000),
        set("/tools/0/channels/stable/publishedAt", "2025-02-01T10:00:00.5Z"),
        set("/tools/0/channels/stable/publishedAt", "yesterday"),
    };
    const Doc original = validCatalog();
    // Without this check a broken fixture would make every mutation below look correctly rejected.
    ASSERT_TRUE(decode(original).hasValue());
    for (const Mutation& m : mutations) {
        // A fresh copy for each round keeps one mutation from hiding behind the damage of the
        // previous one.
        Doc doc = original;
        m.apply(doc);
        auto decoded = decode(doc);
        EXPECT_FALSE(decoded.hasValue()) << m.what;
        // The error may only be read when there is one; if the document was wrongly accepted, the
        // line above has already reported it.
        if (!decoded) {
            EXPECT_FALSE(decoded.error().description().empty()) << m.what;
        }
    }
}

TEST(CatalogDecoding, RejectsNonObjectTopLevelAndUnsupportedNumbers) {
    // The last row is an empty text, which is not JSON at all; the others are valid JSON of the
    // wrong type.
    for (const char* doc : {"[]", "\"catalog\"", "null", "42", ""}) {
        EXPECT_FALSE(json::decodeDocument<ToolCatalog>(doc).hasValue()) << doc;
    }
    // A metadata number no double can hold rejects the whole document with the
    // free-form value's error.
    std::string text = validCatalog().dump();
    // dump() without an indent puts no space after the colon, and the marker relies on that. The
    // edit is made in the text because a Doc keeps its fractional numbers as doubles and could not
    // carry 1e400.
    const std::string marker = "\"count\":2";
    // replace() throws when given npos as its position, so a marker that is not found must end the
    // test first.
    ASSERT_NE(text.find(marker), std::string::npos);
    text.replace(text.find(marker), marker.size(), "\"count\":1e400");
    auto decoded = json::decodeDocument<ToolCatalog>(text);
    ASSERT_FALSE(decoded.hasValue());
    EXPECT_EQ(decoded.error().description(), "Unsupported JSON value");
}

TEST(CatalogDecoding, IgnoresWhatIsNotACauseForRejection) {
    // Compared as a whole record below, so a mutation that leaks into any compared field is
    // noticed.
    const ToolCatalog plain = decodeOrFail(validCatalog());
    // Each of these reads to exactly the record the fixture gives.
    const std::vector<Mutation> same = {
        set("/unknown", "x"), set("/tools/0/Id", "other"), set("/tools/0/channels/stable/extra", Doc::array()),
        set("/tools/0/name/fr", "Planche"), set("/tools/1/homepage", nullptr),
        set("/tools/0/channels/beta/build", nullptr), set("/tools/0/channels/beta/sizeBytes", nullptr),
        set("/tools/0/channels/beta/publishedAt", nullptr), set("/tools/0/channels/beta/sha256", nullptr),
        set("/updatedAt", "2025-03-01T16:00:00+08:00"), set("/tools/0/channels/stable/sizeBytes", 1048576.0),
    };
    for (const Mutation& m : same) {
        Doc doc = validCatalog();
        m.apply(doc);
        EXPECT_EQ(decodeOrFail(doc), plain) << m.what;
    }

    // These read and keep what they hold.
    const struct {
        Mutation mutation;
        std::function<bool(const ToolCatalog&)> holds;
    } kept[] = {
        {set("/schemaVersion", 2), [](const ToolCatalog& c) { return c.schemaVersion == 2; }},
        {set("/schemaVersion", -7), [](const ToolCatalog& c) { return c.schemaVersion == -7; }},
        {set("/tools/0/channels/nightly", validCatalog()["tools"][0]["channels"]["beta"]),
         [](const ToolCatalog& c) { return c.tools[0].channels.count("nightly") == 1; }},
        {set("/tools", Doc::array()), [](const ToolCatalog& c) { return c.tools.empty(); }},
        {set("/metadata", Doc::object()), [](const ToolCatalog& c) { return c.metadata.empty(); }},
        {set("/tools/0/channels/stable/downloadURL", ""),
         [](const ToolCatalog& c) { return c.tools[0].channels.at("stable").downloadURL.empty(); }},
        {set("/tools/0/channels/stable/arch", Doc::array()),
         [](const ToolCatalog& c) { return c.tools[0].channels.at("stable").arch.empty(); }},
        {set("/tools/1/metadata", Doc::parse(R"({"anything": [{"deep": [null, -0.5, "x"]}]})")),
         [](const ToolCatalog& c) { return c.tools[1].metadata.size() == 1; }},
        {set("/tools/1", validCatalog()["tools"][0]),  // duplicate ids are carried
         [](const ToolCatalog& c) { return c.tools.size() == 2 && c.tools[0] == c.tools[1]; }},
    };
    for (const auto& k : kept) {
        Doc doc = validCatalog();
        k.mutation.apply(doc);
        auto decoded = decode(doc);
        // The streamed text is evaluated only when the assertion fails, so error() is not called
        // on a good result.
        ASSERT_TRUE(decoded.hasValue()) << k.mutation.what << ": " << decoded.error().description();
        EXPECT_TRUE(k.holds(*decoded)) << k.mutation.what;
    }
}

// Every object of the written text has its keys in ascending order.
void expectSortedKeys(const nlohmann::ordered_json& value, const std::string& where = "") {
    // The caller must pass an ordered_json, which keeps the keys as they stand in the text. A
    // plain nlohmann::json sorts its keys on parsing and would make this check pass for any input.
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : value.items()) {
            keys.push_back(k);
            // The path grows on the way down, for example ".tools[].channels", so that a failure
            // names the object whose keys are out of order.
            expectSortedKeys(v, where + "." + k);
        }
        // The keys are compared byte by byte, so capitals come before small letters.
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where;
    } else if (value.is_array()) {
        for (const auto& v : value) expectSortedKeys(v, where + "[]");
    }
}

TEST(CatalogEncoding, WritesSortedKeysUnescapedSlashesAndLeavesOutAbsentOptionals) {
    Doc doc = validCatalog();
    // Unknown keys are planted at the top and deep inside a release to show that the record does
    // not carry them along to the output.
    doc["unknown"] = "dropped";
    doc["tools"][0]["channels"]["stable"]["extra"] = "dropped";
    // Only the instant is kept, not the offset: 16:00 at +08:00 has to come out as 08:00 with a Z.
    doc["updatedAt"] = "2025-03-01T16:00:00+08:00";
    const std::string text = encodeOrFail(decodeOrFail(doc));

    expectSortedKeys(nlohmann::ordered_json::parse(text));
    EXPECT_NE(text.find("\"https://orvane.example/dl/pixel-1.2.0.dmg\""), std::string::npos);
    // The literal is a backslash followed by a slash, the escaped form that JSON permits but that
    // must not be written here.
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_NE(text.find("像素画板"), std::string::npos);  // not \u-escaped
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    EXPECT_NE(text.find("\"updatedAt\": \"2025-03-01T08:00:00Z\""), std::string::npos);

    const Doc written = Doc::parse(text);
    const Doc& bare = written["tools"][1];
    for (const char* key : {"homepage", "repository", "githubRepo", "iconSymbol", "iconURL", "license"}) {
        // contains() is also true for a key holding null, so this demands that the key itself is
        // gone.
        EXPECT_FALSE(bare.contains(key)) << key;
    }
    EXPECT_EQ(bare["name"], Doc::parse(R"({"en": "", "zh-Hans": ""})"));  // both keys, even when empty
    EXPECT_EQ(bare["channels"], Doc::object());
    EXPECT_EQ(bare["documentExtensions"], Doc::array());
    const Doc& beta = written["tools"][0]["channels"]["beta"];
    for (const char* key : {"build", "publishedAt", "sha256", "sizeBytes", "releaseNotesMarkdown"}) {
        EXPECT_FALSE(beta.contains(key)) << key;
    }
    // Comparing with a number would not do: the JSON library treats 1048576 and 1048576.0 as
    // equal. The type shows that no fraction was written.
    EXPECT_TRUE(written["tools"][0]["channels"]["stable"]["sizeBytes"].is_number_integer());
    EXPECT_EQ(written["tools"][0]["metadata"]["rank"], 2.5);
    // The text is compared for the same reason: 2 and 2.0 are equal as values, but only "2" is the
    // wanted spelling.
    EXPECT_EQ(written["metadata"]["count"].dump(), "2");
}

TEST(CatalogEncoding, RoundTripsThroughBytesUnchanged) {
    const ToolCatalog original = decodeOrFail(validCatalog());
    const std::string bytes = encodeOrFail(original);
    // decodeOrFail takes a document, so the bytes are parsed and dumped once more in compact form
    // before they are decoded; spacing plays no part in the result.
    const ToolCatalog again = decodeOrFail(Doc::parse(bytes));
    EXPECT_EQ(again, original);
    EXPECT_EQ(hashValue(again), hashValue(original));
    // Encoding is repeatable: the same record gives the same bytes, so written catalogs can be
    // compared as text.
    EXPECT_EQ(encodeOrFail(again), bytes);

    // A record built in code (every optional absent, no tools) round-trips too.
    ToolCatalog built;
    built.sourceId = "local";
    built.updatedAt = Timestamp{std::chrono::seconds{0}};
    EXPECT_EQ(decodeOrFail(Doc::parse(encodeOrFail(built))), built);
}

TEST(CatalogEncoding, NonFiniteMetadataNumberIsAnEncodeError) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        // A new record for each value, since the line below alters it.
        ToolCatalog top = decodeOrFail(validCatalog());
        top.metadata["bad"] = JSONValue::number(bad);
        EXPECT_FALSE(json::encodeDocument(top).hasValue());

        ToolCatalog deep = decodeOrFail(validCatalog());
        // Puts the bad number inside an object inside an array, in a tool's metadata and not the
        // catalog's, to show that the error travels up from any such level and fails the whole
        // document.
        deep.tools[1].metadata["list"] = JSONValue::array({JSONValue::object({{"x", JSONValue::number(bad)}})});
        auto encoded = json::encodeDocument(deep);
        ASSERT_FALSE(encoded.hasValue());
        EXPECT_FALSE(encoded.error().description().empty());
    }
}

TEST(CatalogEquality, MapOrderIsIrrelevantToolOrderIsNot) {
    const std::string a = R"({"schemaVersion":1,"sourceId":"s","name":"n","updatedAt":"2025-01-01T00:00:00Z",
      "metadata":{"x":1,"y":{"p":true,"q":false}},
      "tools":[
        {"id":"a","bundleId":"b.a","name":{"zh-Hans":"","en":"A"},"tagline":{"zh-Hans":"","en":""},"category":"utility",
         "appBundleName":"A.app","documentExtensions":[],"requiredPermissions":[],"metadata":{},
         "channels":{"stable":{"version":"1","minMacOS":"26","arch":[],"downloadURL":"","archiveType":"app"},
                     "beta":{"version":"2","minMacOS":"26","arch":[],"downloadURL":"","archiveType":"app"}}},
        {"id":"b","bundleId":"b.b","name":{"zh-Hans":"","en":"B"},"tagline":{"zh-Hans":"","en":""},"category":"utility",
         "appBundleName":"B.app","documentExtensions":[],"requiredPermissions":[],"metadata":{},"channels":{}}]})";
    // Same content with the map members written in the other order.
    std::string b = a;
    auto swap = [&b](const std::string& from, const std::string& to) {
        // Each search text spans the line breaks and indentation of the raw string above, so
        // reformatting that string means changing these texts as well.
        auto at = b.find(from);
        // This leaves only the lambda, not the test. The failure is recorded and b stays as it was
        // at that point.
        ASSERT_NE(at, std::string::npos) << from;
        b.replace(at, from.size(), to);
    };
    // The order is turned round at both levels: "y" before "x", and within it "q" before "p".
    swap(R"("metadata":{"x":1,"y":{"p":true,"q":false}})", R"("metadata":{"y":{"q":false,"p":true},"x":1})");
    // Besides swapping the two channels, this moves "archiveType" to the front within "stable", so
    // the order of a release's own fields is covered too.
    swap(R"("channels":{"stable":{"version":"1","minMacOS":"26","arch":[],"downloadURL":"","archiveType":"app"},
                     "beta":{"version":"2","minMacOS":"26","arch":[],"downloadURL":"","archiveType":"app"}})",
         R"("channels":{"beta":{"version":"2","minMacOS":"26","arch":[],"downloadURL":"","archiveType":"app"},
                     "stable":{"archiveType":"app","version":"1","minMacOS":"26","arch":[],"downloadURL":""}})");
    auto first = json::decodeDocument<ToolCatalog>(a);
    auto second = json::decodeDocument<ToolCatalog>(b);
    // Both results are dereferenced below, so both must hold a value.
    ASSERT_TRUE(first.hasValue() && second.hasValue());
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(hashValue(*first), hashValue(*second));

    ToolCatalog swapped = *first;
    // Qualified because the lambda above is also called swap and would be found first.
    std::swap(swapped.tools[0], swapped.tools[1]);
    EXPECT_NE(swapped, *first);
    // Equality does not in general require unequal records to have unequal hashes. For these fixed
    // inputs it shows that the order of the tools goes into the hash.
    EXPECT_NE(hashValue(swapped), hashValue(*first));
}

TEST(CatalogEquality, AbsentDiffersFromEmptyAndEveryFieldCounts) {
    const ToolCatalog base = decodeOrFail(validCatalog());
    // The first two changes turn an absent optional into "" and into 0, which must not count as
    // the same thing. Another repeats "arm64" in a list that already has it, so duplicates count,
    // and one replaces the number 2 with the text "2".
    const std::vector<std::function<void(ToolCatalog&)>> changes = {
        [](ToolCatalog& c) { c.tools[1].homepage = ""; },
        [](ToolCatalog& c) { c.tools[0].channels.at("beta").sizeBytes = 0; },
        [](ToolCatalog& c) { c.tools[0].channels.at("stable").build.reset(); },
        [](ToolCatalog& c) { c.tools[0].channels.at("stable").arch.push_back("arm64"); },
        [](ToolCatalog& c) { c.tools[0].tagline.en += " "; },
        [](ToolCatalog& c) { c.tools[0].category = ToolCategory::utility; },
        [](ToolCatalog& c) { c.tools[0].channels.at("stable").archiveType = ArchiveType::app; },
        [](ToolCatalog& c) { c.metadata["count"] = JSONValue::string("2"); },
        [](ToolCatalog& c) { c.updatedAt += std::chrono::seconds{1}; },
        [](ToolCatalog& c) { c.schemaVersion = 2; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Each change starts from an untouched copy, so a difference can only come from that
        // single change.
        ToolCatalog changed = base;
        changes[i](changed);
        // The lambdas have no label; the printed index, counted from 0, is the way to find the one
        // that failed.
        EXPECT_NE(changed, base) << i;
        EXPECT_NE(hashValue(changed), hashValue(base)) << i;
    }
}

TEST(ToolManifestRelease, FallsBackToStableOnlyWhenTheChannelIsMissing) {
    auto release = [](const char* version) {
        ReleaseChannelInfo r;
        r.version = version;
        return r;
    };
    // A nullptr version means that no release is expected. The fallback goes one way only: beta
    // takes stable's release when it has none, but stable does not take beta's. In the last row
    // "Stable" with a capital is not the stable channel, and "nightly" does not stand in for
    // either.
    const struct {
        std::map<std::string, ReleaseChannelInfo> channels;
        const char* forStable;
        const char* forBeta;
    } cases[] = {
        {{{"stable", release("1.0")}}, "1.0", "1.0"},
        {{{"beta", release("2.0b")}}, nullptr, "2.0b"},
        {{{"stable", release("1.0")}, {"beta", release("2.0b")}}, "1.0", "2.0b"},
        {{}, nullptr, nullptr},
        {{{"nightly", release("3.0n")}, {"Stable", release("1.0S")}}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        ToolManifest m;
        m.channels = c.channels;
        const ReleaseChannelInfo* s = m.release(ReleaseChannel::stable);
        const ReleaseChannelInfo* b = m.release(ReleaseChannel::beta);
        if (c.forStable) {
            // Must stop the test, as the next line dereferences the pointer.
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->version, c.forStable);
        } else {
            EXPECT_EQ(s, nullptr);
        }
        if (c.forBeta) {
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->version, c.forBeta);
        } else {
            EXPECT_EQ(b, nullptr);
        }
    }
}

}  // namespace
}  // namespace orvane
