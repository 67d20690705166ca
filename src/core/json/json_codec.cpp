#include "core/json/json_codec.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "core/json/json_stream.hpp"
#include "core/json/syntax_error.hpp"
#include "core/text/utf8.hpp"

namespace orvane::json {

namespace {

const char* typeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "布尔值";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "数字";
        case Json::value_t::string:
            return "字符串";
        case Json::value_t::array:
            return "数组";
        case Json::value_t::object:
            return "对象";
        default:
            return "未知值";
    }
}

[[noreturn]] void typeMismatch(const Json& value, const Path& path, const char* expected) {
    fail(DecodeError::Kind::typeMismatch, path, std::string("应为") + expected + "，实际为" + typeName(value));
}

}  // namespace

std::string DecodeError::description() const {
    if (kind == Kind::unsupportedValue) return "Unsupported JSON value";
    std::string where = path.empty() ? std::string() : "（位置：" + path + "）";
    switch (kind) {
        case Kind::notJson:
            return "数据不是有效的 JSON：" + detail;
        case Kind::tooDeep:
            return "JSON 嵌套过深" + (where.empty() && !detail.empty() ? "（" + detail + "）" : where);
        case Kind::missingKey:
            return "缺少必需的值“" + detail + "”" + where;
        case Kind::typeMismatch:
            return "数据类型不符：" + detail + where;
        case Kind::invalidValue:
            return "取值无效：" + detail + where;
        case Kind::unsupportedValue:
            break;
    }
    return detail;
}

std::string EncodeError::description() const {
    return "无法编码 JSON：" + detail + (path.empty() ? std::string() : "（位置：" + path + "）");
}

// Each Path node knows only its parent, so the chain is collected from the innermost node outwards
// and printed in reverse. The root has no parent and prints nothing. Key "tools", index 2, key
// "name" gives "tools[2].name"; an index takes no dot before it, and neither does a key that comes
// first.
std::string Path::str() const {
    std::vector<const Path*> chain;
    for (const Path* p = this; p != nullptr && p->parent_ != nullptr; p = p->parent_) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Path* p = *it;
        if (p->isIndex_) {
            out += "[" + std::to_string(p->index_) + "]";
        } else {
            if (!out.empty()) out += ".";
            out += p->key_;
        }
    }
    return out;
}

void fail(DecodeError::Kind kind, const Path& path, std::string detail) {
    // The path is rendered to text now, so the exception carries no pointers into the Path chain.
    throw DecodeFailure{DecodeError{kind, path.str(), std::move(detail)}};
}

std::string readString(const Json& value, const Path& path) {
    if (!value.is_string()) typeMismatch(value, path, "字符串");
    return value.get_ref<const std::string&>();
}

bool readBool(const Json& value, const Path& path) {
    if (!value.is_boolean()) typeMismatch(value, path, "布尔值");
    return value.get<bool>();
}

std::int64_t readInt64(const Json& value, const Path& path) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(DecodeError::Kind::typeMismatch, path, "整数超出 64 位范围");
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float:
            // parseDocument turns every whole number within 64 bits written in
            // float form ("5.0", "1e17") into an integer, judged from its text;
            // what is left is a fraction or out of range ("1e-400" included,
            // though its double is 0).
            fail(DecodeError::Kind::typeMismatch, path, "应为整数，实际为 " + value.dump());
        default:
            typeMismatch(value, path, "整数");
    }
}

// Fails in two ways: a value that is no string is a type mismatch, a string that does not parse is
// an invalid value.
Timestamp readDate(const Json& value, const Path& path) {
    const std::string s = readString(value, path);
    auto parsed = text::parseISO8601(s);
    if (!parsed) fail(DecodeError::Kind::invalidValue, path, "“" + s + "”不是 ISO 8601 日期时间");
    return *parsed;
}

ObjectReader::ObjectReader(const Json& value, const Path& path) : value_(value), path_(path) {
    // Without this check, find() on an array or a number would report each key as missing instead
    // of naming the wrong type.
    if (!value.is_object()) typeMismatch(value, path, "对象");
}

// An explicit null counts as absent, so for {"a": null} require("a") reports a missing key. The
// pointer refers into the tree and is not a copy.
const Json* ObjectReader::find(std::string_view key) const {
    auto it = value_.find(key);
    if (it == value_.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& ObjectReader::require(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr) fail(DecodeError::Kind::missingKey, path_, std::string(key));
    return *v;
}

Json JsonCodec<std::string>::encode(const std::string& value) { return value; }
Json JsonCodec<bool>::encode(bool value) { return value; }
Json JsonCodec<std::int64_t>::encode(std::int64_t value) { return value; }

std::size_t arraySize(const Json& value, const Path& path) {
    if (!value.is_array()) typeMismatch(value, path, "数组");
    return value.size();
}

// Checks neither type nor range: call arraySize() first and keep the index below its result, as
// the library's const operator[] does not check it either.
const Json& arrayElement(const Json& value, std::size_t index) { return value[index]; }

// The visitor comes as a plain function with an opaque context, which is handed back untouched on
// each call. An exception from the visitor ends the walk.
void forEachMemberImpl(const Json& value, const Path& path, void* context,
                       void (*visit)(void*, const std::string&, const Json&)) {
    if (!value.is_object()) typeMismatch(value, path, "对象");
    for (const auto& [key, member] : value.items()) visit(context, key, member);
}

ObjectWriter::ObjectWriter() : object_(new Json(Json::object())) {}
ObjectWriter::~ObjectWriter() { delete object_; }
void ObjectWriter::set(std::string_view key, Json value) { (*object_)[std::string(key)] = std::move(value); }
void ObjectWriter::set(std::string_view key, const std::string& value) { (*object_)[std::string(key)] = value; }
void ObjectWriter::set(std::string_view key, bool value) { (*object_)[std::string(key)] = value; }
void ObjectWriter::set(std::string_view key, std::int64_t value) { (*object_)[std::string(key)] = value; }
void ObjectWriter::set(std::string_view key, Timestamp value) {
    (*object_)[std::string(key)] = text::formatISO8601(value);
}
Json ObjectWriter::take() { return std::move(*object_); }

Json encodeString(const std::string& value) { return value; }
Json encodeDate(Timestamp value) { return text::formatISO8601(value); }
Json makeArray() { return Json::array(); }
Json makeObject() { return Json::object(); }
void append(Json& array, Json element) { array.push_back(std::move(element)); }
void insert(Json& object, const std::string& key, Json member) { object[key] = std::move(member); }

// Decides from the digits alone whether a number is whole and fits 64 bits signed, so no rounding
// of a double can interfere. "1.5e1" gives digits 15 and exponent -1 + 1 = 0, hence 15; "2.50"
// ends with exponent -1 and is a fraction. Expects a well-formed JSON number: it stops at the
// first character that does not fit and reports nothing.
std::optional<std::int64_t> exactWholeNumber(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::string digits;  // the significant digits, value = digits × 10^exponent
    std::int64_t exponent = 0;
    auto isDigit = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (isDigit(i)) digits += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) {
            digits += text[i++];
            --exponent;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::int64_t written = 0;
        // Beyond a few thousand the value is out of range or a fraction anyway.
        while (isDigit(i)) written = std::min<std::int64_t>(written * 10 + (text[i++] - '0'), 100000000);
        exponent += negativeExponent ? -written : written;
    }
    const std::size_t first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 0;  // minus zero too: the writers put no sign on it either
    std::size_t last = digits.find_last_not_of('0');
    // Trailing zeros move into the exponent. "5.0" has digits 50 and exponent -1; dropping one
    // zero brings the exponent to 0, so it counts as whole. Without this step it would look like a
    // fraction.
    exponent += static_cast<std::int64_t>(digits.size() - 1 - last);
    if (exponent < 0) return std::nullopt;
    const std::size_t significant = last - first + 1;
    // The largest 64-bit signed value has 19 digits, so anything longer is out of range: "1e18"
    // needs 19 and goes on, "1e19" needs 20 and stops. The cap of 100 keeps the sum small and
    // cannot change the outcome.
    if (significant + static_cast<std::size_t>(std::min<std::int64_t>(exponent, 100)) > 19) return std::nullopt;
    std::uint64_t value = 0;  // at most 19 digits: fits
    for (std::size_t k = first; k <= last; ++k) value = value * 10 + static_cast<std::uint64_t>(digits[k] - '0');
    for (std::int64_t k = 0; k < exponent; ++k) value *= 10;
    constexpr std::uint64_t maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further, to -9223372036854775808.
    if (value > maxPositive + (negative ? 1 : 0)) return std::nullopt;
    // Negated while still unsigned, because the lowest value has no positive counterpart in 64
    // bits signed and negating it there would overflow.
    return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

namespace {

// Builds the tree from the parser's events, as the library's own builder does,
// with two differences: nesting deeper than kMaxJsonDepth stops the parse
// (the readers recurse), and a whole number written in float form becomes an
// integer, decided from its text rather than from the rounded double.
class TreeBuilder {
public:
    explicit TreeBuilder(Json& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const std::string& text) {
        if (const auto whole = exactWholeNumber(text)) return put(*whole);
        return put(value);
    }
    bool string(std::string& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(std::move(value)); }
    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool key(std::string& name) {
        member_ = &stack_.back()->get_ref<Json::object_t&>()[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string&, const Json::exception& error) {
        errorId_ = error.id;
        errorText_ = error.what();
        errorPosition_ = position;
        return false;
    }

    bool tooDeep() const { return tooDeep_; }
    int errorId() const { return errorId_; }
    const std::string& errorText() const { return errorText_; }
    std::size_t errorPosition() const { return errorPosition_; }

private:
    // Stores a value where the parser now stands: as the root, at the end of the innermost array,
    // or in the slot key() prepared. Returns its address so that open() can push a new container.
    template <class V>
    Json* place(V&& value) {
        if (stack_.empty()) {
            root_ = Json(std::forward<V>(value));
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& array = top.get_ref<Json::array_t&>();
            array.emplace_back(std::forward<V>(value));
            return &array.back();
        }
        *member_ = Json(std::forward<V>(value));
        return member_;
    }
    template <class V>
    bool put(V&& value) {
        place(std::forward<V>(value));
        return true;
    }
    bool open(Json::value_t type) {
        // The containers already open are the levels around this one.
        if (stack_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            tooDeep_ = true;
            return false;
        }
        // A Json built from a bare type is an empty container of that type, already in its final
        // place when it is pushed.
        stack_.push_back(place(type));
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    Json* member_ = nullptr;
    bool tooDeep_ = false;
    int errorId_ = 0;
    std::string errorText_;
    std::size_t errorPosition_ = 0;
};

}  // namespace

Expected<Json, DecodeError> parseDocument(std::string_view bytes) {
    // The parser takes a NUL byte for the end of the input and would accept
    // whatever follows it; JSON text never holds one (not even in a string).
    if (bytes.find('\0') != std::string_view::npos) {
        return unexpected(nulByteError(bytes));
    }
    Json tree;
    TreeBuilder builder(tree);
    try {
        if (Json::sax_parse(bytes.begin(), bytes.end(), &builder)) return tree;
    } catch (const Json::exception& e) {
        return unexpected(DecodeError{DecodeError::Kind::notJson, {}, e.what()});
    }
    if (builder.tooDeep()) return unexpected(nestingError(bytes));
    // 406: a number no double can hold.
    if (builder.errorId() == 406)
        return unexpected(DecodeError{DecodeError::Kind::unsupportedValue, {}, builder.errorText()});
    return unexpected(syntaxError(bytes, builder.errorPosition(), builder.errorText()));
}

namespace {

// Each byte that does not belong to a well-formed sequence becomes one
// U+FFFD, as the terminal shows it.
std::string validText(std::string_view bytes) {
    std::string out;
    // A replaced byte grows from one to three, so the 8 spare bytes cover four repairs before the
    // string has to grow.
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t invalid = 0;
        const std::size_t length = text::utf8SequenceLength(bytes.substr(i), invalid);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a good character right after a broken sequence
            // survives: E2 82 followed by "A" gives two U+FFFD and then "A".
            ++i;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

// A copy of `tree` whose texts, keys included, are all valid UTF-8.
Json withValidTexts(const Json& tree) {
    switch (tree.type()) {
        case Json::value_t::string: {
            const auto& s = tree.get_ref<const std::string&>();
            return text::isValidUTF8(s) ? tree : Json(validText(s));
        }
        case Json::value_t::array: {
            Json out = Json::array();
            for (const auto& element : tree) out.push_back(withValidTexts(element));
            return out;
        }
        case Json::value_t::object: {
            Json out = Json::object();
            // Two keys may repair to the same text; the later one is kept, as
            // a reader keeps the later of two equal keys.
            for (const auto& [key, member] : tree.items()) out[validText(key)] = withValidTexts(member);
            return out;
        }
        default:
            return tree;
    }
}

// The id the library gives the type_error that a strict dump() throws for text that is not valid
// UTF-8.
constexpr int kInvalidUTF8Error = 316;

}  // namespace

// Writes the tree as it is first, so the repairing copy is made only for a document that needs it.
Expected<std::string, EncodeError> writeDocument(const Json& tree) {
    try {
        try {
            return tree.dump(2, ' ', false, Json::error_handler_t::strict);
        } catch (const Json::type_error& e) {
            // A text from outside (a typed tool name, a file name) must not
            // cost the document: repaired, it is written like any other.
            if (e.id != kInvalidUTF8Error) throw;
        }
        return withValidTexts(tree).dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& e) {
        // The library's exception names no place in the tree that could be passed on, so the path
        // stays empty.
        return unexpected(EncodeError{{}, e.what()});
    }
}

}  // namespace orvane::json
