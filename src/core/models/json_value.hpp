#pragma once
// A free-form JSON value, for the metadata maps that records carry through
// reading and writing without looking inside. Every number is a double.

#include <cstddef>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/base/hashing.hpp"
#include "core/json/json_codec.hpp"
#include "core/json/json_stream.hpp"

namespace orvane {

class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<std::string, JSONValue>;
    // Case order matters: it is the case's position in the hash.
    enum class Kind { string, number, boolean, array, object, null };

    JSONValue() : storage_(nullptr) {}
    static JSONValue string(std::string value) { return JSONValue(Storage(std::in_place_index<0>, std::move(value))); }
    static JSONValue number(double value) { return JSONValue(Storage(std::in_place_index<1>, value)); }
    static JSONValue boolean(bool value) { return JSONValue(Storage(std::in_place_index<2>, value)); }
    static JSONValue array(Array value) { return JSONValue(Storage(std::in_place_index<3>, std::move(value))); }
    static JSONValue object(Object value) { return JSONValue(Storage(std::in_place_index<4>, std::move(value))); }
    static JSONValue null() { return JSONValue(); }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    const std::string* asString() const { return std::get_if<0>(&storage_); }
    const double* asNumber() const { return std::get_if<1>(&storage_); }
    const bool* asBool() const { return std::get_if<2>(&storage_); }
    const Array* asArray() const { return std::get_if<3>(&storage_); }
    const Object* asObject() const { return std::get_if<4>(&storage_); }

    // Same case and equal payloads; numbers compare as doubles, objects as maps.
    friend bool operator==(const JSONValue&, const JSONValue&) = default;

private:
    using Storage = std::variant<std::string, double, bool, Array, Object, std::nullptr_t>;
    explicit JSONValue(Storage storage) : storage_(std::move(storage)) {}
    Storage storage_;
};

using JSONObject = std::map<std::string, JSONValue>;

std::size_t hashValue(const JSONValue& value);

namespace json {
template <>
struct JsonCodec<JSONValue> {
    // Any JSON value reads; the parser already turned a number no double can
    // hold into the "Unsupported JSON value" error.
    static JSONValue decode(const Json& value, const Path& path);
    // Fails for a number that is not finite.
    static Json encode(const JSONValue& value);
};
// The same reading, straight from the parser's events.
template <>
struct StreamCodec<JSONValue> {
    static const ValueOps& ops();
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::JSONValue);
