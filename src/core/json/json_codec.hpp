#pragma once
// The one JSON layer of the core: strict readers over a parsed document tree,
// and the writer every stored document goes through. The large documents
// (catalogs, the audit log, release documents) are read by the same rules
// straight from the parser's events instead: see json_stream.hpp.
//
// Reading: a document is parsed whole (nesting deeper than kMaxJsonDepth is an
// error, never a stack overflow), then a record's reader walks it with the
// helpers below. The first failure anywhere ends the read with a DecodeError
// that names where it happened; no partial record is ever produced.
// Keys are matched exactly; unknown keys are ignored; for an optional field a
// missing key and a JSON null both mean absent.
//
// Writing: pretty-printed, keys sorted, "/" unescaped, whole-second UTC dates,
// optional fields left out by the records' encoders, invalid UTF-8 repaired.
//
// Records plug in by specialising JsonCodec<T> (see the models), or
// StreamCodec<T> for reading from events.

#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/text/iso8601.hpp"

namespace orvane::json {

using Json = nlohmann::json;

inline constexpr int kMaxJsonDepth = 512;

struct DecodeError {
    enum class Kind {
        notJson,           // the bytes are no JSON document
        tooDeep,           // nesting beyond kMaxJsonDepth
        missingKey,        // a required key is absent or null
        typeMismatch,      // a value of the wrong JSON type or range
        invalidValue,      // a value outside its list (an enumeration raw value, a date form)
        unsupportedValue,  // a free-form value no JSON value type holds (a number beyond a double)
    };
    Kind kind = Kind::notJson;
    std::string path;    // where: "tools[2].channels.stable.version"; empty for the document
    std::string detail;  // what: the expected type, the offending text, the parser's message

    std::string description() const;
};

struct EncodeError {
    std::string path;
    std::string detail;

    std::string description() const;
};

// Where a reader is inside a document. Lives on the stack of the readers;
// turned into text only when an error is reported.
class Path {
public:
    Path() = default;
    Path child(std::string_view key) const { return Path(this, key, 0, false); }
    Path index(std::size_t i) const { return Path(this, {}, i, true); }
    std::string str() const;

private:
    Path(const Path* parent, std::string_view key, std::size_t index, bool isIndex)
        : parent_(parent), key_(key), index_(index), isIndex_(isIndex) {}
    const Path* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// Thrown by the readers below and caught by decodeDocument; never escapes it.
struct DecodeFailure {
    DecodeError error;
};
// Thrown by encoders and caught by encodeDocument; never escapes it.
struct EncodeFailure {
    EncodeError error;
};

[[noreturn]] void fail(DecodeError::Kind kind, const Path& path, std::string detail);

// Value readers: the value must have the named JSON type.
std::string readString(const Json& value, const Path& path);
bool readBool(const Json& value, const Path& path);
// A JSON number holding a whole number that fits signed 64 bits, judged exactly
// from its text (5.0 and 1e17 count, 5.5 and 1e-400 do not).
std::int64_t readInt64(const Json& value, const Path& path);
// A JSON string in the ISO-8601 internet date-time form, without fractions.
Timestamp readDate(const Json& value, const Path& path);

// The members of an object, read strictly.
class ObjectReader {
public:
    // Fails unless `value` is a JSON object.
    ObjectReader(const Json& value, const Path& path);

    // The member under `key`, or nullptr when it is missing or null.
    const Json* find(std::string_view key) const;
    // The member under `key`; fails with missingKey when it is missing or null.
    const Json& require(std::string_view key) const;
    const Path& path() const { return path_; }

    template <class F>
    auto required(std::string_view key, F&& read) const {
        const Json& v = require(key);
        return read(v, path_.child(key));
    }
    template <class F>
    auto optional(std::string_view key, F&& read) const
        -> std::optional<decltype(read(std::declval<const Json&>(), std::declval<const Path&>()))> {
        const Json* v = find(key);
        if (v == nullptr) return std::nullopt;
        return read(*v, path_.child(key));
    }

    std::string string(std::string_view key) const { return required(key, readString); }
    std::optional<std::string> optionalString(std::string_view key) const { return optional(key, readString); }
    bool boolean(std::string_view key) const { return required(key, readBool); }
    std::int64_t int64(std::string_view key) const { return required(key, readInt64); }
    std::optional<std::int64_t> optionalInt64(std::string_view key) const { return optional(key, readInt64); }
    Timestamp date(std::string_view key) const { return required(key, readDate); }
    std::optional<Timestamp> optionalDate(std::string_view key) const { return optional(key, readDate); }

private:
    const Json& value_;
    Path path_;
};

// Records with a JSON form specialise this:
//   static T decode(const Json& value, const Path& path);   // throws DecodeFailure
//   static Json encode(const T& value);                      // throws EncodeFailure
template <class T>
struct JsonCodec;

template <>
struct JsonCodec<std::string> {
    static std::string decode(const Json& value, const Path& path) { return readString(value, path); }
    static Json encode(const std::string& value);
};

// Building blocks of the templates below (defined out of line so that this
// header needs only the forward declaration of the tree).
std::size_t arraySize(const Json& value, const Path& path);
const Json& arrayElement(const Json& value, std::size_t index);
void forEachMemberImpl(const Json& value, const Path& path, void* context,
                       void (*visit)(void*, const std::string&, const Json&));
template <class F>
void forEachMember(const Json& value, const Path& path, F&& visit) {
    forEachMemberImpl(value, path, &visit, [](void* c, const std::string& k, const Json& m) {
        (*static_cast<std::remove_reference_t<F>*>(c))(k, m);
    });
}

template <>
struct JsonCodec<bool> {
    static bool decode(const Json& value, const Path& path) { return readBool(value, path); }
    static Json encode(bool value);
};

template <>
struct JsonCodec<std::int64_t> {
    static std::int64_t decode(const Json& value, const Path& path) { return readInt64(value, path); }
    static Json encode(std::int64_t value);
};

// A JSON array, each element read by `read`.
template <class F>
auto readArray(const Json& value, const Path& path, F&& read) {
    using T = decltype(read(value, path));
    std::vector<T> out;
    const std::size_t n = arraySize(value, path);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(read(arrayElement(value, i), path.index(i)));
    return out;
}
template <class T>
std::vector<T> readArrayOf(const Json& value, const Path& path) {
    return readArray(value, path, [](const Json& v, const Path& p) { return JsonCodec<T>::decode(v, p); });
}

// A JSON object as a map from its keys, each member value read by `read`.
template <class F>
auto readMap(const Json& value, const Path& path, F&& read) {
    using T = decltype(read(value, path));
    std::map<std::string, T> out;
    forEachMember(value, path, [&](const std::string& key, const Json& member) {
        out.insert_or_assign(key, read(member, path.child(key)));
    });
    return out;
}
template <class T>
std::map<std::string, T> readMapOf(const Json& value, const Path& path) {
    return readMap(value, path, [](const Json& v, const Path& p) { return JsonCodec<T>::decode(v, p); });
}

// Writing helpers: an object under construction. Members appear in sorted order
// in the output whatever order they are set in.
class ObjectWriter {
public:
    ObjectWriter();
    ~ObjectWriter();
    ObjectWriter(const ObjectWriter&) = delete;
    ObjectWriter& operator=(const ObjectWriter&) = delete;

    void set(std::string_view key, Json value);
    void set(std::string_view key, const std::string& value);
    void set(std::string_view key, const char* value) { set(key, std::string(value)); }
    void set(std::string_view key, std::string_view value) { set(key, std::string(value)); }
    void set(std::string_view key, bool value);
    void set(std::string_view key, std::int64_t value);
    void set(std::string_view key, Timestamp value);
    template <class T>
    void set(std::string_view key, const std::optional<T>& value) {
        if (value) set(key, *value);
    }
    Json take();

private:
    Json* object_;
};

Json encodeString(const std::string& value);
Json encodeDate(Timestamp value);
Json makeArray();
Json makeObject();
void append(Json& array, Json element);
void insert(Json& object, const std::string& key, Json member);

// Parses bytes into a tree: notJson (with the parser's message), tooDeep, or
// unsupportedValue for a number no double can hold. A whole number within 64
// bits written in float form ("5.0", "1e17") is stored as an integer.
Expected<Json, DecodeError> parseDocument(std::string_view bytes);

// Parses and reads a whole document with JsonCodec<T>.
template <class T>
Expected<T, DecodeError> decodeDocument(std::string_view bytes);

// Writes a tree in the stored form (pretty-printed, sorted keys, "/" unescaped).
// Texts and keys that are not valid UTF-8 are written with each offending byte
// as U+FFFD, so no document is lost for one bad text.
Expected<std::string, EncodeError> writeDocument(const Json& tree);

// Encodes a record with JsonCodec<T> and writes it in the stored form.
template <class T>
Expected<std::string, EncodeError> encodeDocument(const T& value);

}  // namespace orvane::json
