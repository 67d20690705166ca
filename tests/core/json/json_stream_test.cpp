#include "core/json/json_stream.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace orvane::json {

// Covers a plain number, an optional, an array and a map. Documents may leave out o, but a missing
// n or m is an error in the tests below.
struct Item {
    std::int64_t n = 0;
    std::optional<std::string> o;
    std::vector<std::int64_t> list;
    std::map<std::string, std::int64_t> m;
};

// This has to be declared before readDocument<Item> is first used, and it cannot move into the
// unnamed namespace below, because the template belongs to the enclosing one.
template <>
struct StreamCodec<Item> : RecordCodec<Item> {
    static const FieldTable<Item>& fields() {
        // The order of the rows matters: when several fields are bad, the one listed first is
        // reported. The table is built on the first call and then shared.
        static const FieldTable<Item> table{
            field<&Item::n>("n"),
            field<&Item::o>("o"),
            field<&Item::list>("list"),
            field<&Item::m>("m"),
        };
        return table;
    }
};

struct Doc {
    std::string name;
    std::vector<Item> items;
};

template <>
struct StreamCodec<Doc> : RecordCodec<Doc> {
    static const FieldTable<Doc>& fields() {
        static const FieldTable<Doc> table{field<&Doc::name>("name"), field<&Doc::items>("items")};
        return table;
    }
};

namespace {

using Kind = DecodeError::Kind;

constexpr const char* kItem = R"({"n": 1, "list": [], "m": {}})";

std::string doc(const std::string& items) { return R"({"name": "d", "items": [)" + items + "]}"; }

TEST(StreamReader, TheLaterOfTwoEqualKeysCounts) {
    // A later value replaces an earlier one together with its error: n is 2 although "bad" came
    // first, a later null clears o, and list becomes [3, 4], not [9, 3, 4].
    const struct {
        const char* json;
        std::int64_t n;
        std::optional<std::string> o;
        std::vector<std::int64_t> list;
    } accepted[] = {
        {R"({"n": "bad", "n": 2, "list": [], "m": {}})", 2, {}, {}},
        {R"({"n": 1, "o": "x", "o": null, "list": [9], "list": [3, 4], "m": {}})", 1, {}, {3, 4}},
        {R"({"n": 1, "o": 5, "o": "y", "list": [], "m": {"k": "bad", "k": 1}})", 1, "y", {}},
    };
    for (const auto& c : accepted) {
        auto item = readDocument<Item>(c.json);
        ASSERT_TRUE(item.hasValue()) << c.json << ": " << item.error().description();
        EXPECT_EQ(item->n, c.n) << c.json;
        EXPECT_EQ(item->o, c.o) << c.json;
        EXPECT_EQ(item->list, c.list) << c.json;
    }

    // The rule also works against the document: a good n followed by null is a missing key,
    // reported at the empty path of the record itself.
    const struct {
        const char* json;
        Kind kind;
        const char* path;
    } rejected[] = {
        {R"({"n": 2, "n": "bad", "list": [], "m": {}})", Kind::typeMismatch, "n"},
        {R"({"n": 2, "n": null, "list": [], "m": {}})", Kind::missingKey, ""},
        {R"({"n": 1, "list": [], "m": {"k": 1, "k": [1]}})", Kind::typeMismatch, "m.k"},
    };
    for (const auto& c : rejected) {
        auto item = readDocument<Item>(c.json);
        ASSERT_FALSE(item.hasValue()) << c.json;
        EXPECT_EQ(item.error().kind, c.kind) << c.json;
        EXPECT_EQ(item.error().path, c.path) << c.json;
    }
}

TEST(StreamReader, ReportsTheErrorTheTreeReadersReport) {
    // In the first row n is missing while list and m hold bad values; n is reported because it
    // leads Item's table. Where m holds b and then a, a is reported although b comes first in the
    // text. A null detail is not compared.
    const struct {
        std::string json;
        Kind kind;
        const char* path;
        const char* detail;
    } cases[] = {
        // A record's fields in table order, a missing key included, whatever the document's order.
        {doc(R"({"m": {"a": "x"}, "list": ["y"]})"), Kind::missingKey, "items[0]", "n"},
        {doc(R"({"m": {"a": "x"}, "list": ["y"], "n": 1})"), Kind::typeMismatch, "items[0].list[0]", nullptr},
        // Elements in order, map members in key order.
        {doc(std::string(kItem) + R"(, {"n": "two"}, {"n": "three"})"), Kind::typeMismatch, "items[1].n", nullptr},
        {doc(R"({"n": 1, "list": [], "m": {"b": "x", "a": "y"}})"), Kind::typeMismatch, "items[0].m.a", nullptr},
        // Unknown keys are skipped, whatever they hold.
        {doc(R"({"n": 1, "list": [], "m": {}, "extra": {"deep": [{"n": "x"}]}}, {"n": 1.5})"), Kind::typeMismatch,
         "items[1].n", nullptr},
        {R"({"items": [], "name": 1})", Kind::typeMismatch, "name", "应为字符串，实际为数字"},
        {R"({"items": {}, "name": "x"})", Kind::typeMismatch, "items", "应为数组，实际为对象"},
        {R"([])", Kind::typeMismatch, "", "应为对象，实际为数组"},
    };
    for (const auto& c : cases) {
        auto read = readDocument<Doc>(c.json);
        ASSERT_FALSE(read.hasValue()) << c.json;
        EXPECT_EQ(read.error().kind, c.kind) << c.json;
        EXPECT_EQ(read.error().path, c.path) << c.json;
        if (c.detail != nullptr) {
            EXPECT_EQ(read.error().detail, c.detail) << c.json;
        }
    }
}

TEST(StreamReader, DocumentErrorsTakePrecedenceOverRecordErrors) {
    // This record is bad early in the text, yet the later document error is expected, so a record
    // error must not end the read.
    const std::string badRecord = R"({"n": "x"})";
    std::string deep;
    // The <= gives one bracket more than the limit, so the value is too deep on its own.
    for (int i = 0; i <= kMaxJsonDepth; ++i) deep += "[";
    deep.append(static_cast<std::size_t>(kMaxJsonDepth + 1), ']');
    const struct {
        std::string json;
        Kind kind;
    } cases[] = {
        {doc(badRecord + ", {"), Kind::notJson},
        {doc(badRecord) + " trailing", Kind::notJson},
        {doc(badRecord + R"(, {"n": 1, "list": [1e400], "m": {}})"), Kind::unsupportedValue},
        {doc(badRecord + R"(, {"extra": )" + deep + "}"), Kind::tooDeep},
        {doc(badRecord + ", \"\xff\""), Kind::notJson},
    };
    for (const auto& c : cases) {
        auto read = readDocument<Doc>(c.json);
        ASSERT_FALSE(read.hasValue());
        EXPECT_EQ(read.error().kind, c.kind) << c.json.substr(0, 80);
    }
    // Nesting up to the limit inside a skipped member still reads.
    std::string allowed;
    // The document object, the items array and the item object already take three levels, so these
    // brackets reach the limit exactly.
    for (int i = 0; i < kMaxJsonDepth - 3; ++i) allowed += "[";
    allowed.append(static_cast<std::size_t>(kMaxJsonDepth - 3), ']');
    EXPECT_TRUE(readDocument<Doc>(doc(R"({"n": 1, "list": [], "m": {}, "x": )" + allowed + "}")).hasValue());
}

TEST(StreamReader, ArrayDocumentsKeepTheFirstElementsAndCheckAll) {
    std::string five;
    for (int i = 0; i < 5; ++i)
        five += (i > 0 ? ", " : "") + std::string(R"({"n": )") + std::to_string(i) + R"(, "list": [], "m": {}})";
    auto kept = readArrayDocument<Item>("[" + five + "]", 2);
    ASSERT_TRUE(kept.hasValue()) << kept.error().description();
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[1].n, 1);
    EXPECT_TRUE(readArrayDocument<Item>("[" + five + "]", 0)->empty());

    // The sixth element lacks m and lies past the two that are kept, yet it fails the read at
    // index 5: the cap limits what is returned, not what is checked.
    auto badLast = readArrayDocument<Item>("[" + five + R"(, {"n": 5, "list": []}])", 2);
    ASSERT_FALSE(badLast.hasValue());
    EXPECT_EQ(badLast.error().kind, Kind::missingKey);
    EXPECT_EQ(badLast.error().path, "[5]");
    EXPECT_FALSE(readArrayDocument<Item>(R"({"n": 1})", 2).hasValue());
}

// Broken documents are said by line, column (in characters) and a short
// cause, the same by the tree parser and the streaming reader.
TEST(StreamReader, SyntaxErrorsNameTheLineColumnAndCause) {
    std::string deep(static_cast<std::size_t>(kMaxJsonDepth) + 1, '[');
    const struct {
        std::string json;
        std::string description;
    } cases[] = {
        {"r", "数据不是有效的 JSON：意外的字符（第 1 行第 1 列）"},
        {"{\"name\": \"d\",\n  \"items\": [1, 2,]}", "数据不是有效的 JSON：意外的字符（第 2 行第 18 列）"},
        {"{\"name\": \"画板", "数据不是有效的 JSON：内容意外结束（第 1 行第 13 列）"},
        {"", "数据不是有效的 JSON：内容意外结束（第 1 行第 1 列）"},
        {"{\"name\": \"d\", \"items\": [-x]}", "数据不是有效的 JSON：无效的数字（第 1 行第 26 列）"},
        {"{\"name\": \"a\\q\"}", "数据不是有效的 JSON：无效的转义序列（第 1 行第 13 列）"},
        {"{\"name\": \"\\u12G4\"}", "数据不是有效的 JSON：无效的转义序列（第 1 行第 15 列）"},
        {"{\"name\": \"a\nb\"}", "数据不是有效的 JSON：字符串中有未转义的控制字符（第 1 行第 12 列）"},
        {"{\"name\": \"\xff\"}", "数据不是有效的 JSON：无效的 UTF-8 字节（第 1 行第 11 列）"},
        {"{\"name\": \"d\", \"items\": []}\n}", "数据不是有效的 JSON：文档结束后还有多余的内容（第 2 行第 1 列）"},
        {"{\"items\": [" + deep, "JSON 嵌套过深（第 1 行第 522 列）"},
    };
    for (const auto& c : cases) {
        auto tree = parseDocument(c.json);
        ASSERT_FALSE(tree.hasValue()) << c.json;
        EXPECT_EQ(tree.error().description(), c.description) << c.json;
        auto streamed = readDocument<Doc>(c.json);
        ASSERT_FALSE(streamed.hasValue()) << c.json;
        EXPECT_EQ(streamed.error().description(), c.description) << c.json;
    }
}

}  // namespace
}  // namespace orvane::json
