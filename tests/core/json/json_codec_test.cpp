/*
 * Checks how JSON text is parsed into a tree, how typed readers take values out of it, and how
 * written documents look. parseDocument returns its error in a result, while the readers throw
 * DecodeFailure; readFailure folds both into one optional error whose kind and path a test can
 * check. Reader tests parse first and start from an empty Path, which nested readers extend on the
 * way down. Writer tests compare the text itself or parse it again to see what survived.
 */
#include "core/json/json_codec.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json_document.hpp"

namespace orvane::json {
namespace {

using Kind = DecodeError::Kind;

// Objects need a key before a nested value, so for '{' a "k": goes between levels and before a
// non-empty inner. nested(2, '{', '}', "1") gives {"k":{"k":1}} and nested(2, '[', ']', "1") gives
// [[1]]; an empty inner leaves the innermost container empty.
std::string nested(int depth, char open, char close, std::string_view inner = "") {
    std::string out;
    for (int i = 0; i < depth; ++i) {
        out += open;
        if (open == '{' && i + 1 < depth) out += "\"k\":";
    }
    if (open == '{' && !inner.empty()) out += "\"k\":";
    out += inner;
    out.append(static_cast<std::size_t>(depth), close);
    return out;
}

// Runs a reader over a parsed document and gives its error, if any.
template <class F>
std::optional<DecodeError> readFailure(std::string_view document, F&& read) {
    // Text that does not parse also counts as a failure, so a test that only asks has_value()
    // cannot tell it from a reader's refusal.
    auto tree = parseDocument(document);
    if (!tree) return tree.error();
    try {
        read(*tree, Path());
    } catch (const DecodeFailure& failure) {
        return failure.error;
    }
    return std::nullopt;
}

TEST(ParseDocument, NestingUpToTheLimitParsesAndOneMoreLevelIsAnError) {
    for (char open : {'[', '{'}) {
        const char close = open == '[' ? ']' : '}';
        SCOPED_TRACE(open);
        EXPECT_TRUE(parseDocument(nested(kMaxJsonDepth, open, close)).hasValue());
        // The limit counts containers; a scalar inside the innermost one adds no level.
        EXPECT_TRUE(parseDocument(nested(kMaxJsonDepth, open, close, "1")).hasValue());

        for (const std::string& deep : {nested(kMaxJsonDepth + 1, open, close),
                                        nested(kMaxJsonDepth + 1, open, close, "\"x\"")}) {
            auto parsed = parseDocument(deep);
            ASSERT_FALSE(parsed.hasValue());
            EXPECT_EQ(parsed.error().kind, Kind::tooDeep);
        }
    }
}

TEST(ParseDocument, HostileNestingFailsWithoutExhaustingTheStack) {
    // Far beyond what recursive readers could walk; unterminated as well.
    const std::string deep(200000, '[');
    // The brackets never close, so tooDeep rather than notJson shows that the depth limit comes
    // first. The second text is well formed, which leaves depth as its only ground for refusal.
    auto parsed = parseDocument(deep);
    ASSERT_FALSE(parsed.hasValue());
    EXPECT_EQ(parsed.error().kind, Kind::tooDeep);

    auto closed = parseDocument(nested(100000, '[', ']'));
    ASSERT_FALSE(closed.hasValue());
    EXPECT_EQ(closed.error().kind, Kind::tooDeep);
}

TEST(ParseDocument, NumberBeyondDoubleRangeIsUnsupportedValue) {
    // These follow JSON's number grammar, hence unsupportedValue and not notJson. 2e308 is just
    // past the largest double, about 1.8e308.
    for (const char* doc : {R"({"m": 1e400})", R"({"m": [-1e309]})", R"({"m": {"n": 2e308}})"}) {
        auto parsed = parseDocument(doc);
        ASSERT_FALSE(parsed.hasValue()) << doc;
        EXPECT_EQ(parsed.error().kind, Kind::unsupportedValue) << doc;
        EXPECT_EQ(parsed.error().description(), "Unsupported JSON value") << doc;
    }
    // The largest finite double and an integer far beyond 64 bits still parse.
    EXPECT_TRUE(parseDocument(R"([1.7976931348623157e308, 123456789012345678901234567890])").hasValue());
}

TEST(ParseDocument, RejectsWhatIsNotOneJsonDocument) {
    // Single quotes, NaN, a leading zero, a trailing comma and comments are extensions some
    // parsers accept; here they are refused. In the second UTF-8 case \xc3 announces a two-byte
    // character, but \x28 is a plain "(" and cannot continue it.
    const char* cases[] = {
        "",
        "   ",
        "{",
        R"({"a": 1,})",
        R"({"a": 1} {"b": 2})",
        R"({'a': 1})",
        R"({"a": NaN})",
        R"({"a": Infinity})",
        R"({"a": 01})",
        "{\"a\": \"\xff\xfe\"}",           // invalid UTF-8 inside a string
        "{\"a\": \"\xc3\x28\"}",
        "// comment\n{}",
    };
    for (const char* doc : cases) {
        auto parsed = parseDocument(doc);
        ASSERT_FALSE(parsed.hasValue()) << doc;
        EXPECT_EQ(parsed.error().kind, Kind::notJson) << doc;
        EXPECT_FALSE(parsed.error().description().empty());
    }
}

TEST(ReadInt64, AcceptsWholeNumbersInRangeOnly) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; going through one would give the
    // value of the row before it. Exponents shift the point in the digits, so 12.50e1 is 125. The
    // last row's digits exceed 64 bits, but e-1 brings the value to 10^18: the range applies to
    // the final value.
    const struct {
        const char* json;
        std::int64_t value;
    } accepted[] = {
        {"0", 0},
        {"-0", 0},
        {"42", 42},
        {"-42", -42},
        {"5.0", 5},     // a whole number written with a fraction part is still whole
        {"1e3", 1000},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        // Float forms are judged from their text, exactly: nothing rounds.
        {"1e17", 100000000000000000},
        {"9007199254740992.0", 9007199254740992},
        {"9007199254740993.0", 9007199254740993},
        {"-9223372036854775808.0", std::numeric_limits<std::int64_t>::min()},
        {"9.223372036854775807E+18", std::numeric_limits<std::int64_t>::max()},
        {"12.50e1", 125},
        {"0.00012e5", 12},
        {"-0.0e-7", 0},
        {"10000000000000000000e-1", 1000000000000000000},
    };
    for (const auto& c : accepted) {
        auto tree = parseDocument(c.json);
        ASSERT_TRUE(tree.hasValue()) << c.json;
        // Rows that expect 0 would match this initial value even after a throw; EXPECT_NO_THROW
        // catches that.
        std::int64_t got = 0;
        EXPECT_NO_THROW(got = readInt64(*tree, Path())) << c.json;
        EXPECT_EQ(got, c.value) << c.json;
    }

    // A number must be both whole and in range: 123e-2 is 1.23, 9.2233720368547758071e18 is the
    // maximum plus 0.1, and 1e19 is whole but too large. The exponent of 1e-100000000000000000000
    // does not itself fit in 64 bits.
    const char* rejected[] = {
        "5.5", "-0.25", "1e-3", "9223372036854775808", "18446744073709551615",
        "-9223372036854775809",   // rounds to -2^63 as a double, yet lies outside 64 bits
        "9223372036854775808.0", "-9223372036854775809.0", "9.2233720368547758071e18",
        "1e-400",                 // its double is 0, yet it is no whole number
        "1.00000000000000000001", "123e-2", "1e-100000000000000000000",
        "1e19", "-1e19", "\"5\"", "true", "null", "[]", "{}",
    };
    for (const char* json : rejected) {
        auto failure = readFailure(json, readInt64);
        ASSERT_TRUE(failure.has_value()) << json;
        // Out of range has no kind of its own; it is reported like a wrong type.
        EXPECT_EQ(failure->kind, Kind::typeMismatch) << json;
    }
}

TEST(ReadScalars, DoNotConvertBetweenJsonTypes) {
    EXPECT_TRUE(readFailure("1", readBool).has_value());
    EXPECT_TRUE(readFailure("\"true\"", readBool).has_value());
    EXPECT_TRUE(readFailure("null", readBool).has_value());
    EXPECT_TRUE(readFailure("1", readString).has_value());
    EXPECT_TRUE(readFailure("false", readString).has_value());
    EXPECT_TRUE(readFailure("[\"a\"]", readString).has_value());
    EXPECT_FALSE(readFailure("false", readBool).has_value());
    EXPECT_FALSE(readFailure("\"\"", readString).has_value());
}

TEST(ReadDate, AcceptsZuluAndOffsetsAndRejectsOtherForms) {
    auto zulu = parseDocument(R"("2025-03-01T08:00:00Z")");
    auto offset = parseDocument(R"("2025-03-01T16:00:00+08:00")");
    // 16:00 at +08:00 is 08:00 UTC, so the two texts name one instant and must read as equal.
    ASSERT_TRUE(zulu.hasValue() && offset.hasValue());
    EXPECT_EQ(readDate(*zulu, Path()), readDate(*offset, Path()));

    // Fractional seconds, a missing time or zone and a lower-case z are refused, as is the same
    // instant given as a number of seconds.
    const char* rejected[] = {
        R"("2025-03-01T08:00:00.000Z")",
        R"("2025-03-01T08:00:00.5+08:00")",
        R"("2025-03-01")",
        R"("2025-03-01T08:00:00z")",
        R"("2025-03-01T08:00:00")",
        R"("")",
        "1740816000",
        "null",
    };
    for (const char* json : rejected) {
        auto failure = readFailure(json, readDate);
        EXPECT_TRUE(failure.has_value()) << json;
    }
}

TEST(ObjectReader, MissingAndNullRequiredKeysFailAndOptionalOnesAreAbsent) {
    auto tree = parseDocument(R"({"present": "x", "nothing": null, "Case": "y"})");
    ASSERT_TRUE(tree.hasValue());
    ObjectReader r(*tree, Path());

    EXPECT_EQ(r.string("present"), "x");
    EXPECT_EQ(r.optionalString("nothing"), std::nullopt);
    EXPECT_EQ(r.optionalString("absent"), std::nullopt);
    // find gives no pointer for a null member, so its callers cannot tell null from absent.
    EXPECT_EQ(r.find("nothing"), nullptr);

    for (const char* key : {"nothing", "absent", "case"}) {  // keys match exactly
        try {
            (void)r.string(key);
            ADD_FAILURE() << key << " read";
        } catch (const DecodeFailure& f) {
            EXPECT_EQ(f.error.kind, Kind::missingKey) << key;
            // detail names the missing key, while the path stands for the object that lacks it.
            EXPECT_EQ(f.error.detail, key);
        }
    }
    // A present optional of the wrong type is an error, not absent.
    auto wrong = parseDocument(R"({"build": 7})");
    ASSERT_TRUE(wrong.hasValue());
    EXPECT_THROW((void)ObjectReader(*wrong, Path()).optionalString("build"), DecodeFailure);
}

TEST(ObjectReader, NonObjectIsATypeMismatch) {
    for (const char* json : {"[]", "\"{}\"", "1", "null", "true"}) {
        // Constructing the reader is enough to throw. Null is a typeMismatch here, but a null
        // member read as a required string is a missingKey.
        auto failure = readFailure(json, [](const Json& v, const Path& p) { ObjectReader r(v, p); });
        ASSERT_TRUE(failure.has_value()) << json;
        EXPECT_EQ(failure->kind, Kind::typeMismatch) << json;
    }
}

TEST(Readers, ErrorsNameWhereTheyHappened) {
    // required and readArray hand their callback a Path extended by one step, so the third element
    // builds up tools, then [2], then .n. The two good elements before it show that the index is
    // counted.
    auto failure = readFailure(R"({"tools": [{"n": 1}, {"n": 2}, {"n": "three"}]})", [](const Json& v, const Path& p) {
        ObjectReader doc(v, p);
        doc.required("tools", [](const Json& tools, const Path& tp) {
            return readArray(tools, tp, [](const Json& e, const Path& ep) { return ObjectReader(e, ep).int64("n"); });
        });
    });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->path, "tools[2].n");
    EXPECT_NE(failure->description().find("tools[2].n"), std::string::npos);

    // Null counts as a missing key, so the path stops at the object, channels.beta; the type
    // mismatch above goes one step further and names the value.
    auto inMap = readFailure(R"({"channels": {"beta": {"v": null}}})", [](const Json& v, const Path& p) {
        ObjectReader(v, p).required("channels", [](const Json& m, const Path& mp) {
            return readMap(m, mp, [](const Json& e, const Path& ep) { return ObjectReader(e, ep).string("v"); });
        });
    });
    ASSERT_TRUE(inMap.has_value());
    EXPECT_EQ(inMap->kind, Kind::missingKey);
    EXPECT_EQ(inMap->path, "channels.beta");
}

TEST(WriteDocument, SortsKeysLeavesSlashesAndNonAsciiAloneAndIndents) {
    // Keys come out in byte order, not in the order of the set calls: capital Alpha precedes url,
    // and the non-ASCII key is last because its UTF-8 bytes lie above ASCII.
    ObjectWriter inner;
    inner.set("zeta", "z");
    inner.set("Alpha", "A");
    inner.set("url", "https://example.com/a/b");
    ObjectWriter outer;
    outer.set("b", std::int64_t{2});
    outer.set("a", inner.take());
    outer.set("名称", "工具/一");
    // An empty optional writes no key at all, not a null.
    outer.set("absent", std::optional<std::string>());
    outer.set("when", Timestamp{std::chrono::seconds{1740816000}});

    auto written = writeDocument(outer.take());
    ASSERT_TRUE(written.hasValue());
    const std::string& s = *written;
    EXPECT_EQ(s,
              "{\n"
              "  \"a\": {\n"
              "    \"Alpha\": \"A\",\n"
              "    \"url\": \"https://example.com/a/b\",\n"
              "    \"zeta\": \"z\"\n"
              "  },\n"
              "  \"b\": 2,\n"
              "  \"when\": \"2025-03-01T08:00:00Z\",\n"
              "  \"名称\": \"工具/一\"\n"
              "}");
}

TEST(WriteDocument, InvalidUtf8IsWrittenWithEachBadByteAsReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    // Replacement goes by byte, not by broken sequence: the cut \xe2\x82 yields two replacement
    // characters and the surrogate yields three, while valid text around them stays.
    const struct {
        std::string raw;
        std::string written;
    } cases[] = {
        {"\xff", fffd},
        {"a\xff\xfe" "b", "a" + fffd + fffd + "b"},
        {"\xe2\x82" "x", fffd + fffd + "x"},          // a cut sequence
        {"\xc0\xaf", fffd + fffd},                   // overlong "/"
        {"\xed\xa0\x80", fffd + fffd + fffd},        // a surrogate
        {"工具\xe5", "工具" + fffd},
    };
    // The same text is used as array element, nested value and object key, since a bad byte in any
    // of them would spoil the document.
    for (const auto& c : cases) {
        ObjectWriter inner;
        inner.set("text", c.raw);
        ObjectWriter w;
        w.set("list", encodeArray(std::vector<std::string>{c.raw}));
        w.set("nested", inner.take());
        Json object = makeObject();
        insert(object, c.raw, encodeString("key"));
        w.set("keys", std::move(object));
        auto written = writeDocument(w.take());
        ASSERT_TRUE(written.hasValue()) << written.error().description();
        // parseDocument refuses invalid UTF-8 in strings, so a successful read shows that none was
        // written.
        auto back = parseDocument(*written);
        ASSERT_TRUE(back.hasValue()) << *written;
        EXPECT_EQ((*back)["list"][0], c.written);
        EXPECT_EQ((*back)["nested"]["text"], c.written);
        EXPECT_EQ((*back)["keys"].begin().key(), c.written);
    }
}

TEST(WriteDocument, EscapedTextReadsBackUnchanged) {
    // JSON requires quotes, backslashes and control characters such as \x01 to be escaped in
    // strings. Escaping a slash is optional, and the search below expects it not to happen.
    const std::vector<std::string> texts{"引号\" 反斜杠\\ 换行\n 制表\t 控制\x01 /", "", "emoji 🧰"};
    auto written = writeDocument(encodeArray(texts));
    ASSERT_TRUE(written.hasValue());
    EXPECT_EQ(written->find("\\/"), std::string::npos);
    auto tree = parseDocument(*written);
    ASSERT_TRUE(tree.hasValue());
    EXPECT_EQ(readArrayOf<std::string>(*tree, Path()), texts);
}

}  // namespace
}  // namespace orvane::json
