/*
 * Tests the free-form JSON value: its separate cases, its equality and hash, and what happens to
 * numbers on the way through text. The two helpers turn text into a value and back, and most tests
 * chain them and compare the outcome with what went in. Numbers are the delicate part, because
 * they are held as doubles: large integers are rounded, and infinities, NaN and literals too large
 * for a double are refused. A refused number fails the whole enclosing value.
 */
#include "core/models/json_value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <unordered_set>

#include "core/json/json_document.hpp"

namespace orvane {
namespace {

JSONValue read(std::string_view text) {
    auto v = json::decodeDocument<JSONValue>(text);
    if (!v) {
        // The text is put into the message because many callers loop over inputs. The failure does
        // not stop the test; the caller goes on with a default value.
        ADD_FAILURE() << text << ": " << v.error().description();
        return {};
    }
    return *v;
}

std::string write(const JSONValue& v) {
    auto bytes = json::encodeDocument(v);
    if (!bytes) {
        ADD_FAILURE() << bytes.error().description();
        return {};
    }
    return *bytes;
}

TEST(JSONValue, ReadsEachJsonTypeAsItsOwnCase) {
    const struct {
        const char* text;
        JSONValue value;
    } cases[] = {
        {"true", JSONValue::boolean(true)},
        {"false", JSONValue::boolean(false)},
        {"1", JSONValue::number(1)},
        {"1.0", JSONValue::number(1)},
        {"-0.5e1", JSONValue::number(-5)},
        {"\"true\"", JSONValue::string("true")},
        {"\"1\"", JSONValue::string("1")},
        {"null", JSONValue::null()},
        {"[]", JSONValue::array({})},
        {"{}", JSONValue::object({})},
        {"[1, \"1\", true, null]",
         JSONValue::array({JSONValue::number(1), JSONValue::string("1"), JSONValue::boolean(true), JSONValue::null()})},
        {R"({"a": null, "b": {"c": []}})",
         JSONValue::object({{"a", JSONValue::null()}, {"b", JSONValue::object({{"c", JSONValue::array({})}})}})},
    };
    for (const auto& c : cases) EXPECT_EQ(read(c.text), c.value) << c.text;
    // Equality alone would not show which case a value belongs to, so the kind is checked as well
    // for the pair that is easiest to mix up.
    EXPECT_EQ(read("true").kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(read("1").kind(), JSONValue::Kind::number);
}

TEST(JSONValue, ValuesOfDifferentCasesAreNeverEqual) {
    // Look-alikes are set side by side: true, 1, "1" and "true", and the empty text, array and
    // object beside null. The last entry is an object with an empty key, which is not an empty
    // object.
    const JSONValue distinct[] = {
        JSONValue::boolean(true), JSONValue::boolean(false), JSONValue::number(1),   JSONValue::number(0),
        JSONValue::string("1"),   JSONValue::string(""),     JSONValue::string("true"), JSONValue::null(),
        JSONValue::array({}),     JSONValue::object({}),     JSONValue::array({JSONValue::null()}),
        JSONValue::object({{"", JSONValue::null()}}),
    };
    std::unordered_set<std::size_t> hashes;
    for (std::size_t i = 0; i < std::size(distinct); ++i) {
        hashes.insert(hashValue(distinct[i]));
        for (std::size_t j = 0; j < std::size(distinct); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
        }
    }
    // The set drops repeated hashes, so the sizes agree only if no two of the values share one.
    EXPECT_EQ(hashes.size(), std::size(distinct));
}

TEST(JSONValue, ObjectsCompareAndHashIndependentlyOfKeyOrder) {
    const JSONValue a = read(R"({"x": 1, "y": {"p": [1, 2], "q": null}, "z": "t"})");
    // x is written as 1.0 here and as 1 above; both become the same double.
    const JSONValue b = read(R"({"z": "t", "y": {"q": null, "p": [1, 2]}, "x": 1.0})");
    EXPECT_EQ(a, b);
    EXPECT_EQ(hashValue(a), hashValue(b));
    EXPECT_EQ(std::hash<JSONValue>{}(a), std::hash<JSONValue>{}(b));

    // Arrays keep their order.
    EXPECT_NE(read("[1, 2]"), read("[2, 1]"));
    EXPECT_NE(hashValue(read("[1, 2]")), hashValue(read("[2, 1]")));
    // A member more or less, or a different value under the same key, differs.
    EXPECT_NE(a, read(R"({"x": 1, "y": {"p": [1, 2]}, "z": "t"})"));
    EXPECT_NE(a, read(R"({"x": 2, "y": {"p": [1, 2], "q": null}, "z": "t"})"));
}

TEST(JSONValue, PositiveAndNegativeZeroAreEqualAndHashAlike) {
    // The two zeros have different bit patterns but compare equal, so a hash taken from the raw
    // bits would break the rule that equal values hash alike.
    const JSONValue plus = JSONValue::number(0.0), minus = JSONValue::number(-0.0);
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(hashValue(plus), hashValue(minus));
    const JSONValue inPlus = JSONValue::object({{"z", JSONValue::array({plus})}});
    const JSONValue inMinus = JSONValue::object({{"z", JSONValue::array({minus})}});
    EXPECT_EQ(hashValue(inPlus), hashValue(inMinus));
    EXPECT_EQ(hashValue(read("-0.0")), hashValue(read("0")));
}

TEST(JSONValue, NullInsideAMapIsKeptAndWrittenBack) {
    const JSONValue value = read(R"({"gone": null, "here": 1})");
    const JSONObject* map = value.asObject();
    ASSERT_NE(map, nullptr);
    // Looks for the key itself: a member holding null is present and differs from a missing one.
    ASSERT_EQ(map->count("gone"), 1u);
    EXPECT_EQ(map->at("gone"), JSONValue::null());
    EXPECT_EQ(write(JSONValue::object(*map)), "{\n  \"gone\": null,\n  \"here\": 1\n}");
}

TEST(JSONValue, WritesIntegralNumbersWithoutFractionAndReadsBackTheSameDouble) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it lies halfway between two
    // doubles and goes to the even one, ...992. Integers are thus not kept exactly merely because
    // they would fit 64 bits. Very large whole numbers are written with an exponent.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"3.0", "3"},
        {"2.50", "2.5"},
        {"-7", "-7"},
        {"1e3", "1000"},
        {"0.1", "0.1"},
        {"9007199254740993", "9007199254740992"},  // beyond 2^53: the nearest double
        {"123456789012345678901234567890", "1.2345678901234568e+29"},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"5e-324", "5e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(write(read(c.in)), c.out) << c.in;
}

TEST(JSONValue, EveryFiniteDoubleSurvivesAWriteAndARead) {
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    std::mt19937_64 random(20250301);
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0 / 3.0,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  std::numeric_limits<double>::denorm_min(),
                                  9223372036854775807.0,
                                  -9223372036854775808.0,
                                  18446744073709551616.0};
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        double d;
        // Copies the bits without converting them, so the values spread over all exponents and
        // include denormals.
        std::memcpy(&d, &bits, sizeof d);
        // Random bits can also form an infinity or a NaN, and those cannot be written.
        if (std::isfinite(d)) values.push_back(d);
        // The shift keeps the sign and yields whole numbers of every size: a full 64-bit one at
        // shift 0, and only 0 or -1 at shift 63.
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random()) >> (i % 64)));
    }
    for (double d : values) {
        const JSONValue back = read(write(JSONValue::number(d)));
        ASSERT_NE(back.asNumber(), nullptr);
        // Compared with ==, so for -0.0 a zero of either sign is accepted.
        EXPECT_EQ(*back.asNumber(), d) << write(JSONValue::number(d));
    }
}

TEST(JSONValue, NonFiniteNumbersCannotBeWritten) {
    for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                       std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_FALSE(json::encodeDocument(JSONValue::number(bad)).hasValue());
        EXPECT_FALSE(json::encodeDocument(JSONValue::array({JSONValue::string("ok"), JSONValue::number(bad)})).hasValue());
        EXPECT_FALSE(json::encodeDocument(JSONValue::object({{"k", JSONValue::number(bad)}})).hasValue());
    }
}

TEST(JSONValue, NumberBeyondADoubleFailsTheEnclosingValue) {
    // The bad number sits at the top, in a nested array and in a nested object; the message must
    // be the same at each depth.
    for (const char* text : {"1e400", "[1, [2, -1e400]]", R"({"a": {"b": 1e999}})"}) {
        auto v = json::decodeDocument<JSONValue>(text);
        ASSERT_FALSE(v.hasValue()) << text;
        EXPECT_EQ(v.error().description(), "Unsupported JSON value") << text;
    }
}

TEST(JSONValue, DeepestAcceptedNestingReadsAndWritesBack) {
    std::string deep;
    // Builds as many nested arrays as the limit allows, around one string; with a limit of 3 it
    // would be [[["core"]]].
    for (int i = 0; i < json::kMaxJsonDepth; ++i) deep += "[";
    deep += "\"core\"";
    for (int i = 0; i < json::kMaxJsonDepth; ++i) deep += "]";
    const JSONValue v = read(deep);
    const JSONValue again = read(write(v));
    EXPECT_EQ(again, v);
}

}  // namespace
}  // namespace orvane
