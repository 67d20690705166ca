/*
 * Reads, writes and hashes free-form JSON values. There are two ways in: decode walks a finished
 * Json tree recursively, while the stream side starts at kValueOps, where readScalar stores a
 * plain value in its target and openContainer makes a frame that gathers children and hands them
 * to its target on close. Both ways turn numbers into doubles, so encode has to decide which
 * doubles go out as integers.
 */
#include "core/models/json_value.hpp"

#include <cmath>
#include "core/json/json_document.hpp"

namespace orvane {

std::size_t hashValue(const JSONValue& value) {
    Hasher h;
    // The kind goes in first, so an empty array and an empty object feed the hash different input.
    // Null has no payload and adds nothing after it.
    h.combine(static_cast<std::size_t>(value.kind()));
    switch (value.kind()) {
        case JSONValue::Kind::string: h.add(*value.asString()); break;
        case JSONValue::Kind::number: h.add(*value.asNumber()); break;
        case JSONValue::Kind::boolean: h.add(*value.asBool()); break;
        case JSONValue::Kind::array: h.add(*value.asArray()); break;
        case JSONValue::Kind::object: h.add(*value.asObject()); break;
        case JSONValue::Kind::null: break;
    }
    return h.finish();
}

namespace json {

JSONValue JsonCodec<JSONValue>::decode(const Json& value, const Path& path) {
    switch (value.type()) {
        case Json::value_t::null: return JSONValue::null();
        case Json::value_t::boolean: return JSONValue::boolean(value.get<bool>());
        // All three number types become a double, so a whole number beyond 2^53 may be rounded:
        // 9007199254740993 is kept as 9007199254740992.
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float: return JSONValue::number(value.get<double>());
        case Json::value_t::string: return JSONValue::string(value.get<std::string>());
        case Json::value_t::array:
            return JSONValue::array(readArray(value, path, [](const Json& v, const Path& p) { return decode(v, p); }));
        case Json::value_t::object:
            return JSONValue::object(readMap(value, path, [](const Json& v, const Path& p) { return decode(v, p); }));
        default: fail(DecodeError::Kind::unsupportedValue, path, "Unsupported JSON value");
    }
}

namespace {

// Call this only for number scalars. One in float form must carry its source text, since the text
// is dereferenced without a check.
double numberOf(const Scalar& value) {
    switch (value.type) {
        case Scalar::Type::integer: return static_cast<double>(value.integer);
        case Scalar::Type::unsignedInteger: return static_cast<double>(value.unsignedInteger);
        default: break;
    }
    // As the tree reader sees it: a whole number in float form is that integer.
    if (const auto whole = exactWholeNumber(*value.text)) return static_cast<double>(*whole);
    return value.floating;
}

// The target must be the address of a JSONValue, as in the slots below that pair one with
// kValueOps; the cast from void* cannot check it.
Outcome readScalar(void* target, const Scalar& value, StreamReader&) {
    auto& out = *static_cast<JSONValue*>(target);
    switch (value.type) {
        case Scalar::Type::null: out = JSONValue::null(); break;
        case Scalar::Type::boolean: out = JSONValue::boolean(value.boolean); break;
        case Scalar::Type::string: out = JSONValue::string(*value.text); break;
        // The types not named above are the number types, which numberOf tells apart.
        default: out = JSONValue::number(numberOf(value)); break;
    }
    return Outcome::present;
}

// Declared ahead because of a cycle: kValueOps needs this function, the function creates the
// frames, and the frames hand out kValueOps for their children.
std::unique_ptr<Frame> openContainer(void* target, bool isObject, StreamReader&);

const ValueOps kValueOps{readScalar, openContainer};

// Any value reads, so neither container ever fails.
class ArrayValueFrame final : public Frame {
public:
    explicit ArrayValueFrame(JSONValue& target) : target_(target) {}
    // The slot points into items_, and the next emplace_back may move the elements, so an element
    // has to be complete before the following one is requested.
    Slot element(StreamReader&) override { return {&kValueOps, &items_.emplace_back()}; }
    void done(Outcome, StreamReader&) override {}
    Outcome close(StreamReader&) override {
        // The target is assigned only here, so until the array closes it keeps its earlier value.
        // The move leaves the frame spent.
        target_ = JSONValue::array(std::move(items_));
        return Outcome::present;
    }
    // Gives the index of the element added last: with three items it is 2. The test for empty
    // keeps the unsigned subtraction from wrapping around.
    Step childStep() const override { return Step{{}, items_.empty() ? 0 : items_.size() - 1, true, false}; }

private:
    JSONValue& target_;
    JSONValue::Array items_;
};

class ObjectValueFrame final : public Frame {
public:
    explicit ObjectValueFrame(JSONValue& target) : target_(target) {}
    Slot member(std::string& key, StreamReader&) override {
        // Copied because childStep still needs the name after this call has returned.
        key_ = key;
        // Inserting into a std::map does not move its other nodes, so the slot's address stays
        // valid while members are added.
        JSONValue& slot = members_[key_];
        slot = JSONValue::null();  // the later of two equal keys counts
        return {&kValueOps, &slot};
    }
    void done(Outcome, StreamReader&) override {}
    Outcome close(StreamReader&) override {
        target_ = JSONValue::object(std::move(members_));
        return Outcome::present;
    }
    Step childStep() const override { return Step{key_, 0, false, false}; }

private:
    JSONValue& target_;
    JSONValue::Object members_;
    std::string key_;
};

// The frame keeps a reference to the target, which must therefore outlive it. Nested containers
// come back here through kValueOps, one frame for each level.
std::unique_ptr<Frame> openContainer(void* target, bool isObject, StreamReader&) {
    auto& out = *static_cast<JSONValue*>(target);
    if (isObject) return std::make_unique<ObjectValueFrame>(out);
    return std::make_unique<ArrayValueFrame>(out);
}

}  // namespace

const ValueOps& StreamCodec<JSONValue>::ops() { return kValueOps; }

Json JsonCodec<JSONValue>::encode(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::string: return *value.asString();
        case JSONValue::Kind::number: {
            double d = *value.asNumber();
            // JSON has no spelling for NaN or infinity. The exception ends the whole encode,
            // however deep in arrays or objects the number sits.
            if (!std::isfinite(d)) throw EncodeFailure{EncodeError{{}, "数字不是有限值"}};
            // Integral values within 64 bits are written without a fraction; the
            // rest in the shortest form that reads back as the same double.
            if (d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                // The cast is defined only inside that range: -2^63 fits an int64, but 2^63 is one
                // past its maximum, hence the strict upper bound. So 3.0 is written as 3, while
                // 2.5 takes the return below.
                return static_cast<std::int64_t>(d);
            }
            return d;
        }
        case JSONValue::Kind::boolean: return *value.asBool();
        case JSONValue::Kind::array: {
            Json out = Json::array();
            for (const auto& v : *value.asArray()) out.push_back(encode(v));
            return out;
        }
        case JSONValue::Kind::object: {
            Json out = Json::object();
            for (const auto& [k, v] : *value.asObject()) out[k] = encode(v);
            return out;
        }
        case JSONValue::Kind::null: return nullptr;
    }
    // Each kind has returned by now; this gives the function a result on its formal last path.
    return nullptr;
}

}  // namespace json
}  // namespace orvane
