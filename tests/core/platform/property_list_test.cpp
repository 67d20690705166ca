#include "core/platform/property_list.hpp"

#include "core/platform/file_reading.hpp"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>

#include "support/colliding_keys.hpp"
#include "support/plist_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::platform {
namespace {

using orvane::testing::TempDir;
using orvane::testing::writeFile;

// A dictionary with a text, a number and an array, as plist_t.
plist_t sampleDictionary() {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string("com.example.Sample"));
    plist_dict_set_item(dict, "CFBundleName", plist_new_string("样例 App"));
    plist_dict_set_item(dict, "LSMinimumSystemVersion", plist_new_uint(14));
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("x"));
    plist_dict_set_item(dict, "CFBundleDocumentTypes", array);
    return dict;
}

std::string toXml(plist_t node) { return testing::serialisePlist(node, false); }
std::string toBinary(plist_t node) { return testing::serialisePlist(node, true); }

// A binary list of `count` arrays written by hand; array i holds `refsPerArray`
// references to array i+1 (or to array 0 when `cycle`); the last one is empty.
std::string handMadeBinary(int count, int refsPerArray, bool cycle) {
    std::string objects;
    std::vector<uint32_t> offsets;
    auto put32 = [](std::string& out, uint64_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
    };
    for (int i = 0; i < count; ++i) {
        offsets.push_back(static_cast<uint32_t>(8 + objects.size()));
        bool last = i == count - 1;
        if (last && !cycle) {
            objects += static_cast<char>(0xA0);
            continue;
        }
        objects += static_cast<char>(0xA0 | refsPerArray);
        for (int r = 0; r < refsPerArray; ++r) put32(objects, last ? 0 : i + 1);
    }
    std::string out = "bplist00" + objects;
    uint64_t table = out.size();
    for (uint32_t offset : offsets) put32(out, offset);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = static_cast<char>((static_cast<uint64_t>(count) >> (8 * (7 - k))) & 0xff);
        trailer[24 + k] = static_cast<char>((table >> (8 * (7 - k))) & 0xff);
    }
    return out + trailer;
}

// Encoded objects of a binary list, written by hand.
std::string bigEndian32(uint64_t value) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
    return out;
}

// A marker with its count: in the low four bits, or as a following 4-byte integer.
std::string marker(unsigned type, uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + '\x12' + bigEndian32(count);
}

std::string asciiObject(const std::string& text) { return marker(0x5, text.size()) + text; }

std::string utf16Object(const std::u16string& text) {
    std::string out = marker(0x6, text.size());
    for (char16_t unit : text) {
        out += static_cast<char>(unit >> 8);
        out += static_cast<char>(unit & 0xff);
    }
    return out;
}

// Object 0 is the top dictionary, entry i being objects keys[i] -> values[i].
std::string dictObject(const std::vector<uint32_t>& keys, const std::vector<uint32_t>& values) {
    std::string out = marker(0xD, keys.size());
    for (uint32_t key : keys) out += bigEndian32(key);
    for (uint32_t value : values) out += bigEndian32(value);
    return out;
}

// The list of `objects`, with 4-byte offsets and references, object 0 at the top.
std::string binaryList(const std::vector<std::string>& objects) {
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    uint64_t table = out.size();
    for (uint64_t offset : offsets) out += bigEndian32(offset);
    std::string trailer(32, '\0');
    trailer[6] = 4;
    trailer[7] = 4;
    for (int k = 0; k < 8; ++k) {
        trailer[8 + k] = static_cast<char>((static_cast<uint64_t>(objects.size()) >> (8 * (7 - k))) & 0xff);
        trailer[24 + k] = static_cast<char>((table >> (8 * (7 - k))) & 0xff);
    }
    return out + trailer;
}

// A dictionary of `entries` keys that all share one text of `valueBytes` bytes.
std::string sharedValueDictionary(uint32_t entries, std::size_t valueBytes) {
    std::vector<std::string> objects(1);
    std::vector<uint32_t> keys;
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < entries; ++i) {
        keys.push_back(static_cast<uint32_t>(objects.size()));
        values.push_back(entries + 1);
        objects.push_back(asciiObject("k" + std::to_string(i)));
    }
    objects.push_back(asciiObject(std::string(valueBytes, 'v')));
    objects[0] = dictObject(keys, values);
    return binaryList(objects);
}

TEST(PropertyList, ReadsXmlAndBinaryDictionariesAlike) {
    for (const std::string& bytes : {toXml(sampleDictionary()), toBinary(sampleDictionary())}) {
        SCOPED_TRACE(bytes.substr(0, 8));
        auto dict = parsePropertyList(bytes);
        ASSERT_TRUE(dict);
        ASSERT_NE(dict->text("CFBundleIdentifier"), nullptr);
        EXPECT_EQ(*dict->text("CFBundleIdentifier"), "com.example.Sample");
        EXPECT_EQ(*dict->text("CFBundleName"), "样例 App");
        EXPECT_EQ(dict->text("LSMinimumSystemVersion"), nullptr);
        EXPECT_TRUE(dict->contains("LSMinimumSystemVersion"));
        EXPECT_EQ(dict->text("Missing"), nullptr);
        EXPECT_FALSE(dict->contains("Missing"));
        EXPECT_EQ(dict->size(), 4u);
        EXPECT_FALSE(dict->hasOnlyTexts());
        EXPECT_EQ(dict->texts(), (std::map<std::string, std::string>{{"CFBundleIdentifier", "com.example.Sample"},
                                                                     {"CFBundleName", "样例 App"}}));
    }
}

TEST(PropertyList, RefusesWhatIsNoDictionary) {
    plist_t array = plist_new_array();
    plist_array_append_item(array, plist_new_string("x"));
    const std::string cases[] = {
        "",
        "not a property list",
        "\"CFBundleName\" = \"Foo\";",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string>",
        "bplist00garbage-that-is-too-short",
        toXml(array),
    };
    for (const auto& bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(parsePropertyList(bytes));
    }
}

TEST(PropertyList, RefusesHostileShapesWithoutCrashing) {
    std::string deepXml = "<plist version=\"1.0\"><dict><key>k</key>";
    for (int i = 0; i < 200000; ++i) deepXml += "<array>";
    std::string unclosedXml = deepXml;
    for (int i = 0; i < 200000; ++i) deepXml += "</array>";
    deepXml += "</dict></plist>";

    // The hand-made lists are well formed: small ones parse as they are.
    plist_t small = nullptr;
    std::string shallow = handMadeBinary(12, 2, false);
    plist_from_memory(shallow.data(), static_cast<uint32_t>(shallow.size()), &small);
    ASSERT_NE(small, nullptr);
    plist_free(small);

    EXPECT_FALSE(parsePropertyList(deepXml));
    EXPECT_FALSE(parsePropertyList(unclosedXml));
    EXPECT_FALSE(parsePropertyList(handMadeBinary(100000, 1, false)));  // too deep
    EXPECT_FALSE(parsePropertyList(handMadeBinary(64, 2, false)));      // 2^64 nodes once expanded
    EXPECT_FALSE(parsePropertyList(handMadeBinary(3, 1, true)));        // a cycle
}

TEST(PropertyList, RefusesSharedTextsThatExpandBeyondTheLimit) {
    // The parser copies a shared object once per reference: a file of 64 KiB
    // would otherwise become 600 texts of 64 KiB each.
    std::string expanding = sharedValueDictionary(600, 64 * 1024);
    ASSERT_LT(expanding.size(), std::size_t{100 * 1024});
    EXPECT_FALSE(parsePropertyList(expanding));

    // Sharing as such is fine.
    auto modest = parsePropertyList(sharedValueDictionary(10, 64 * 1024));
    ASSERT_TRUE(modest);
    EXPECT_EQ(modest->size(), 10u);
    ASSERT_NE(modest->text("k9"), nullptr);
    EXPECT_EQ(modest->text("k9")->size(), std::size_t{64 * 1024});
}

// An XML dictionary of `keys`, all with one short text; `nestedKeys` more go
// into a dictionary under the last key.
std::string xmlDictionary(const std::vector<std::string>& keys, const std::vector<std::string>& nestedKeys = {}) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& key : keys) xml += "<key>" + key + "</key><string>v</string>";
    if (!nestedKeys.empty()) {
        xml += "<key>Nested</key><dict>";
        for (const auto& key : nestedKeys) xml += "<key>" + key + "</key><string>v</string>";
        xml += "</dict>";
    }
    return xml + "</dict></plist>";
}

// The same as a binary list, every entry sharing one value object.
std::string binaryDictionary(const std::vector<std::string>& keys) {
    std::vector<std::string> objects(1);
    std::vector<uint32_t> keyRefs;
    std::vector<uint32_t> valueRefs;
    const auto value = static_cast<uint32_t>(keys.size() + 1);
    for (const auto& key : keys) {
        keyRefs.push_back(static_cast<uint32_t>(objects.size()));
        valueRefs.push_back(value);
        objects.push_back(asciiObject(key));
    }
    objects.push_back(asciiObject("v"));
    objects[0] = dictObject(keyRefs, valueRefs);
    return binaryList(objects);
}

TEST(PropertyList, RefusesMoreEntriesThanABundleHolds) {
    // Keys that share one bucket of the parser's hash table: each insert
    // compares against all before it, so their number must stay small.
    const auto keys = orvane::testing::collidingKeys(kMaxDictionaryEntries + 1);
    const std::vector<std::string> atLimit(keys.begin(), keys.end() - 1);
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        const auto full = parsePropertyList(binary ? binaryDictionary(atLimit) : xmlDictionary(atLimit));
        ASSERT_TRUE(full);
        EXPECT_EQ(full->size(), kMaxDictionaryEntries);
        EXPECT_FALSE(parsePropertyList(binary ? binaryDictionary(keys) : xmlDictionary(keys)));
    }
    // Nested dictionaries count too: 2 at the top plus the rest inside.
    const std::vector<std::string> top(keys.begin(), keys.begin() + 1);
    const std::vector<std::string> inner(keys.begin() + 1, keys.end() - 1);
    EXPECT_TRUE(parsePropertyList(xmlDictionary(top, std::vector<std::string>(inner.begin() + 1, inner.end()))));
    EXPECT_FALSE(parsePropertyList(xmlDictionary(top, inner)));
}

TEST(PropertyList, ParserWorkIsCountedAsTheParserHashesKeys) {
    // Many entries in all, as a resource seal has, but bounded work.
    XmlPropertyListBounds bounds;
    bounds.maxKeys = 1'000'000;
    bounds.maxKeyBytes = 4096;
    bounds.maxParserWork = 4'000'000;
    const auto colliding = orvane::testing::collidingKeys(2000, "Resources/");
    std::vector<std::string> plain;
    for (int i = 0; i < 20000; ++i) plain.push_back("Resources/file" + std::to_string(i));
    // Keys the parser holds as "&R...": written with the entity, they still collide.
    std::vector<std::string> escaped;
    for (const auto& key : orvane::testing::collidingKeys(2000, "&R")) escaped.push_back("&amp;" + key.substr(1));
    // The same colliding keys, 500 to a dictionary: only compared one by one.
    std::string small = "<plist><dict>";
    for (std::size_t i = 0; i < colliding.size(); ++i) {
        if (i % 500 == 0) small += (i == 0 ? "" : "</dict>") + std::string("<key>D") + std::to_string(i) + "</key><dict>";
        small += "<key>" + colliding[i] + "</key><true/>";
    }
    small += "</dict></dict></plist>";
    struct Case {
        const char* label;
        std::string list;
        bool accepted;
    };
    const Case cases[] = {
        {"20,000 keys that do not collide", xmlDictionary(plain), true},
        {"2,000 colliding keys", xmlDictionary(colliding), false},
        {"the same in dictionaries of 500", small, true},
        {"colliding keys written with an entity", xmlDictionary(escaped), false},
        {"a numeric character reference", xmlDictionary({"Resources/&#65;"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(xmlPropertyListWithinBounds(c.list, bounds), c.accepted);
    }
}

TEST(PropertyList, RefusesKeysLongerThanANameIs) {
    // Long keys with a common start make each comparison cost their length.
    const std::string longest(kMaxKeyBytes, 'k');
    const std::string tooLong(kMaxKeyBytes + 1, 'k');
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        auto make = [&](const std::string& key) {
            return binary ? binaryDictionary({"CFBundleName", key}) : xmlDictionary({"CFBundleName", key});
        };
        const auto ok = parsePropertyList(make(longest));
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->contains(longest));
        EXPECT_FALSE(parsePropertyList(make(tooLong)));
    }
}

TEST(PropertyList, RefusesAKeyWithANulCharacter) {
    // The library asserts on such a key when handing it back, which would end
    // the whole program.
    std::string nulKey =
        binaryList({dictObject({1}, {2}), utf16Object(std::u16string(u"a\0b", 3)), asciiObject("value")});
    EXPECT_FALSE(parsePropertyList(nulKey));

    // A UTF-16 key without one is an ordinary key.
    auto wide = parsePropertyList(binaryList({dictObject({1}, {2}), utf16Object(u"名字"), asciiObject("value")}));
    ASSERT_TRUE(wide);
    ASSERT_NE(wide->text("名字"), nullptr);
    EXPECT_EQ(*wide->text("名字"), "value");
}

TEST(PropertyList, AcceptsOrdinaryNesting) {
    // Real documents nest a few levels; the limits leave room for far more.
    plist_t root = plist_new_dict();
    plist_t current = root;
    for (int i = 0; i < 40; ++i) {
        plist_t child = plist_new_dict();
        plist_dict_set_item(current, "next", child);
        current = child;
    }
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.example.Deep"));
    std::string xml = toXml(plist_copy(root));
    std::string binary = toBinary(root);
    for (const auto& bytes : {xml, binary}) {
        auto dict = parsePropertyList(bytes);
        ASSERT_TRUE(dict);
        EXPECT_EQ(*dict->text("CFBundleIdentifier"), "com.example.Deep");
    }
}

TEST(PropertyList, ReadsFilesWithinTheSizeLimitOnly) {
    TempDir dir;
    writeFile(dir / "Info.plist", toXml(sampleDictionary()));
    auto info = readPropertyListFile(dir / "Info.plist");
    ASSERT_TRUE(info);
    EXPECT_EQ(*info->text("CFBundleIdentifier"), "com.example.Sample");

    EXPECT_FALSE(readPropertyListFile(dir / "missing.plist"));
    EXPECT_FALSE(readPropertyListFile(dir.path()));  // a folder

    std::string large = toXml(sampleDictionary());
    large.insert(large.find("<dict>"), std::string(kMaxPropertyListBytes, ' '));
    writeFile(dir / "Large.plist", large);
    EXPECT_FALSE(readPropertyListFile(dir / "Large.plist"));

    // A FIFO must neither block the open nor count as a file.
    ASSERT_EQ(::mkfifo((dir / "fifo.plist").c_str(), 0644), 0);
    EXPECT_FALSE(readPropertyListFile(dir / "fifo.plist"));

    const auto capped = readRegularFile(dir / "Info.plist", 10);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, FileReadError::Kind::tooLarge);
    const auto whole = readRegularFile(dir / "Info.plist", kMaxPropertyListBytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, orvane::testing::readFile(dir / "Info.plist"));
}

}  // namespace
}  // namespace orvane::platform
