#include "core/json/json_codec.hpp"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace orvane::json {

namespace {

const char* typeName(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "布尔值";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return "数字";
        case Json::value_t::string: return "字符串";
        case Json::value_t::array: return "数组";
        case Json::value_t::object: return "对象";
        default: return "未知值";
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
        case Kind::notJson: return "数据不是有效的 JSON：" + detail;
        case Kind::tooDeep: return "JSON 嵌套过深" + where;
        case Kind::missingKey: return "缺少必需的值“" + detail + "”" + where;
        case Kind::typeMismatch: return "数据类型不符：" + detail + where;
        case Kind::invalidValue: return "取值无效：" + detail + where;
        case Kind::unsupportedValue: break;
    }
    return detail;
}

std::string EncodeError::description() const {
    return "无法编码 JSON：" + detail + (path.empty() ? std::string() : "（位置：" + path + "）");
}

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
        case Json::value_t::number_integer: return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            auto u = value.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                fail(DecodeError::Kind::typeMismatch, path, "整数超出 64 位范围");
            }
            return static_cast<std::int64_t>(u);
        }
        case Json::value_t::number_float: {
            double d = value.get<double>();
            // Whole numbers in integer form arrive as integer types above. One in
            // float form ("5.0", "1e3") is taken only below 2^53, where the double is
            // exactly the number written: beyond it "-9223372036854775809" would
            // round into range and "9007199254740993.0" would read as ...992.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9007199254740992.0) {
                fail(DecodeError::Kind::typeMismatch, path, "应为整数，实际为 " + value.dump());
            }
            return static_cast<std::int64_t>(d);
        }
        default: typeMismatch(value, path, "整数");
    }
}

Timestamp readDate(const Json& value, const Path& path) {
    const std::string s = readString(value, path);
    auto parsed = text::parseISO8601(s);
    if (!parsed) fail(DecodeError::Kind::invalidValue, path, "“" + s + "”不是 ISO 8601 日期时间");
    return *parsed;
}

ObjectReader::ObjectReader(const Json& value, const Path& path) : value_(value), path_(path) {
    if (!value.is_object()) typeMismatch(value, path, "对象");
}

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

const Json& arrayElement(const Json& value, std::size_t index) { return value[index]; }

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
void ObjectWriter::set(std::string_view key, Timestamp value) { (*object_)[std::string(key)] = text::formatISO8601(value); }
Json ObjectWriter::take() { return std::move(*object_); }

Json encodeString(const std::string& value) { return value; }
Json encodeDate(Timestamp value) { return text::formatISO8601(value); }
Json makeArray() { return Json::array(); }
Json makeObject() { return Json::object(); }
void append(Json& array, Json element) { array.push_back(std::move(element)); }
void insert(Json& object, const std::string& key, Json member) { object[key] = std::move(member); }

Expected<Json, DecodeError> parseDocument(std::string_view bytes) {
    struct TooDeep {};
    // The callback sees every value with its depth, so a hostile document stops
    // at the limit instead of building a tree our recursive readers cannot walk.
    // `depth` counts the containers around the event, so a container opening at
    // depth kMaxJsonDepth would be level kMaxJsonDepth + 1.
    auto limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
        return true;
    };
    try {
        return Json::parse(bytes.begin(), bytes.end(), limitDepth);
    } catch (const TooDeep&) {
        return unexpected(DecodeError{DecodeError::Kind::tooDeep, {}, "超过 " + std::to_string(kMaxJsonDepth) + " 层"});
    } catch (const Json::out_of_range& e) {
        // 406: a number no double can hold.
        if (e.id == 406) return unexpected(DecodeError{DecodeError::Kind::unsupportedValue, {}, e.what()});
        return unexpected(DecodeError{DecodeError::Kind::notJson, {}, e.what()});
    } catch (const Json::exception& e) {
        return unexpected(DecodeError{DecodeError::Kind::notJson, {}, e.what()});
    }
}

Expected<std::string, EncodeError> writeDocument(const Json& tree) {
    try {
        return tree.dump(2, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::exception& e) {
        return unexpected(EncodeError{{}, e.what()});
    }
}

}  // namespace orvane::json
