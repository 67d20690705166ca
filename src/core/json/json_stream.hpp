#pragma once
// Strict readers that build records straight from the parser's events, with
// no document tree in between: the large documents (catalogs, the audit log,
// release documents) are read this way, so a document costs its records and
// not a tree of it as well.
//
// The rules are those of the tree readers in json_codec.hpp, case for case:
// nesting deeper than kMaxJsonDepth, a number no double can hold, and bytes
// that are no JSON document fail as they do there, and take precedence over
// any error in the records (the whole document is always parsed). A record's
// keys are matched exactly, unknown keys are skipped, a missing or null
// required key fails, the later of two equal keys counts, whole numbers are
// judged exactly from their text. Where a document holds several errors, the
// one reported is the one the tree readers report: a record's fields in the
// order of its table, array elements in order, map members in key order.
//
// A record plugs in by specialising StreamCodec<T> with a field table:
//   static const FieldTable<T>& fields();   // built with field<&T::member>("key")
// Members of type std::optional<X> are optional, all others required. Values
// of the types below read without a table: texts, booleans, 64-bit integers,
// dates, std::vector and std::map<std::string, …> of readable values.
//
// Threads: a read is one call on the calling thread; nothing is shared.

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/expected.hpp"
#include "core/json/json_codec.hpp"
#include "core/text/iso8601.hpp"

namespace orvane::json {

// One scalar event of the parser.
struct Scalar {
    enum class Type { null, boolean, integer, unsignedInteger, floating, string };
    Type type = Type::null;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsignedInteger = 0;
    double floating = 0;
    std::string* text = nullptr;  // the string, or the number's text for `floating`
};

// Where a value lies inside its container: a key, or an index.
struct Step {
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
    bool isRoot = false;
};

// What became of one value: read, null where null means absent, failed (its
// error waits in the reader), or skipped (an unknown key's value).
enum class Outcome { present, absent, failed, ignored };

class StreamReader;
class Frame;

// How a value of one type is read: a scalar at once, a container through a
// frame. `open` gives nullptr after reporting a type mismatch.
struct ValueOps {
    Outcome (*scalar)(void* target, const Scalar& value, StreamReader& reader);
    std::unique_ptr<Frame> (*open)(void* target, bool isObject, StreamReader& reader);
};

// The value that comes next, and where it goes. No ops: the value is skipped.
struct Slot {
    const ValueOps* ops = nullptr;
    void* target = nullptr;
};

// An open container being read.
class Frame {
public:
    virtual ~Frame() = default;
    // An object's member named `key` begins.
    virtual Slot member(std::string& key, StreamReader& reader);
    // An array's next element begins.
    virtual Slot element(StreamReader& reader);
    // The current member or element has been read.
    virtual void done(Outcome outcome, StreamReader& reader) = 0;
    // The container ends; gives the outcome of the whole value.
    virtual Outcome close(StreamReader& reader) = 0;
    // Where the current member or element lies, for error paths.
    virtual Step childStep() const = 0;
    // Whether a null member counts as absent here (a record's members) rather
    // than as a value for the member's type to judge.
    virtual bool nullIsAbsent() const { return false; }
};

// Builds errors with their paths and hands them from a failed value to its
// container.
class StreamReader {
public:
    // Reports an error at the value being read (`atChild`: the current
    // member or element of the innermost frame; otherwise that frame itself).
    Outcome fail(DecodeError::Kind kind, std::string detail, bool atChild = true);
    Outcome typeMismatch(const Scalar& value, const char* expected);
    Outcome typeMismatch(bool isObject, const char* expected);
    // The error of the value that failed last; taken by its container.
    DecodeError takeError() { return std::move(error_); }
    void setError(DecodeError error) { error_ = std::move(error); }

    // The driver's view of the frames, outermost first, with their own steps.
    struct Entry {
        std::unique_ptr<Frame> frame;
        Step step;
    };
    std::vector<Entry>& frames() { return frames_; }

private:
    std::string pathText(bool atChild) const;

    std::vector<Entry> frames_;
    DecodeError error_;
};

template <class T>
struct StreamCodec;

template <class T>
concept StreamReadable = requires { StreamCodec<T>::ops(); };

// The ops of a readable type.
template <class T>
const ValueOps& opsOf() {
    return StreamCodec<T>::ops();
}

// ---- scalars ----

Outcome readStringEvent(std::string& target, const Scalar& value, StreamReader& reader);
Outcome readBoolEvent(bool& target, const Scalar& value, StreamReader& reader);
Outcome readInt64Event(std::int64_t& target, const Scalar& value, StreamReader& reader);
Outcome readDateEvent(Timestamp& target, const Scalar& value, StreamReader& reader);
// For containers offered where a scalar of type `expected` was wanted.
std::unique_ptr<Frame> refuseContainer(bool isObject, StreamReader& reader, const char* expected);

template <class T, Outcome (*Read)(T&, const Scalar&, StreamReader&), const char* const* Name>
struct ScalarCodec {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void* t, const Scalar& v, StreamReader& r) { return Read(*static_cast<T*>(t), v, r); },
            [](void*, bool isObject, StreamReader& r) { return refuseContainer(isObject, r, *Name); }};
        return table;
    }
};

extern const char* const kStringTypeName;
extern const char* const kBoolTypeName;
extern const char* const kIntegerTypeName;

template <>
struct StreamCodec<std::string> : ScalarCodec<std::string, readStringEvent, &kStringTypeName> {};
template <>
struct StreamCodec<bool> : ScalarCodec<bool, readBoolEvent, &kBoolTypeName> {};
template <>
struct StreamCodec<std::int64_t> : ScalarCodec<std::int64_t, readInt64Event, &kIntegerTypeName> {};
template <>
struct StreamCodec<Timestamp> : ScalarCodec<Timestamp, readDateEvent, &kStringTypeName> {};

// An enumeration read from its raw value text with T::fromRawValue; `Name` is
// the type's name in the error ("“x”不是有效的 ToolCategory").
Outcome rawValueMismatch(const std::string& raw, const char* typeName, StreamReader& reader);
template <class T, const char* const* Name>
struct RawValueCodec {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void* t, const Scalar& v, StreamReader& r) {
                std::string raw;
                if (const Outcome o = readStringEvent(raw, v, r); o != Outcome::present) return o;
                const auto found = T::fromRawValue(raw);
                if (!found) return rawValueMismatch(raw, *Name, r);
                *static_cast<T*>(t) = *found;
                return Outcome::present;
            },
            [](void*, bool isObject, StreamReader& r) { return refuseContainer(isObject, r, kStringTypeName); }};
        return table;
    }
};

// ---- optional values: null is absent ----

template <class T>
struct StreamCodec<std::optional<T>> {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void* t, const Scalar& v, StreamReader& r) {
                auto& target = *static_cast<std::optional<T>*>(t);
                if (v.type == Scalar::Type::null) {
                    target.reset();
                    return Outcome::absent;
                }
                return opsOf<T>().scalar(&target.emplace(), v, r);
            },
            [](void* t, bool isObject, StreamReader& r) {
                return opsOf<T>().open(&static_cast<std::optional<T>*>(t)->emplace(), isObject, r);
            }};
        return table;
    }
};

// ---- arrays and maps ----

// Reads the elements of an array into a vector; the first element that fails
// fails the array. Past `keep` elements the rest are read into one scratch
// value and dropped: checked as strictly, held never.
template <class T>
class ArrayFrame final : public Frame {
public:
    explicit ArrayFrame(std::vector<T>& target, std::size_t keep = std::numeric_limits<std::size_t>::max())
        : target_(target), keep_(keep) {
        target_.clear();
    }
    Slot element(StreamReader&) override {
        if (failed_) return {};
        T* into;
        if (target_.size() < keep_) {
            into = &target_.emplace_back();
        } else {
            if (!scratch_) scratch_ = std::make_unique<T>();
            *scratch_ = T{};
            into = scratch_.get();
        }
        return {&opsOf<T>(), into};
    }
    void done(Outcome outcome, StreamReader& reader) override {
        ++count_;
        if (outcome == Outcome::failed && !failed_) {
            failed_ = true;
            error_ = reader.takeError();
        }
    }
    Outcome close(StreamReader& reader) override {
        if (!failed_) return Outcome::present;
        reader.setError(std::move(error_));
        return Outcome::failed;
    }
    Step childStep() const override { return Step{{}, count_, true, false}; }

private:
    std::vector<T>& target_;
    std::size_t keep_;
    std::size_t count_ = 0;
    bool failed_ = false;
    DecodeError error_;
    std::unique_ptr<T> scratch_;
};

template <class T>
struct StreamCodec<std::vector<T>> {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void*, const Scalar& v, StreamReader& r) { return r.typeMismatch(v, "数组"); },
            [](void* t, bool isObject, StreamReader& r) -> std::unique_ptr<Frame> {
                if (isObject) {
                    r.typeMismatch(true, "数组");
                    return nullptr;
                }
                return std::make_unique<ArrayFrame<T>>(*static_cast<std::vector<T>*>(t));
            }};
        return table;
    }
};

// Reads an object's members into a map; the later of two equal keys counts.
template <class T>
class MapFrame final : public Frame {
public:
    explicit MapFrame(std::map<std::string, T>& target) : target_(target) { target_.clear(); }
    Slot member(std::string& key, StreamReader&) override {
        key_ = key;
        T& slot = target_[key_];
        slot = T{};
        return {&opsOf<T>(), &slot};
    }
    void done(Outcome outcome, StreamReader& reader) override {
        if (outcome == Outcome::failed) {
            errors_.insert_or_assign(key_, reader.takeError());
        } else if (!errors_.empty()) {
            errors_.erase(key_);
        }
    }
    Outcome close(StreamReader& reader) override {
        if (errors_.empty()) return Outcome::present;
        reader.setError(std::move(errors_.begin()->second));
        return Outcome::failed;
    }
    Step childStep() const override { return Step{key_, 0, false, false}; }

private:
    std::map<std::string, T>& target_;
    std::string key_;
    std::map<std::string, DecodeError> errors_;  // by key, as the tree readers visit them
};

template <class T>
struct StreamCodec<std::map<std::string, T>> {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void*, const Scalar& v, StreamReader& r) { return r.typeMismatch(v, "对象"); },
            [](void* t, bool isObject, StreamReader& r) -> std::unique_ptr<Frame> {
                if (!isObject) {
                    r.typeMismatch(false, "对象");
                    return nullptr;
                }
                return std::make_unique<MapFrame<T>>(*static_cast<std::map<std::string, T>*>(t));
            }};
        return table;
    }
};

// ---- records ----

template <class T>
struct FieldSpec {
    std::string_view key;
    bool required = true;
    Slot (*bind)(T& record);  // resets the member and gives its slot
};

template <class T>
using FieldTable = std::vector<FieldSpec<T>>;

template <class M>
struct IsOptional : std::false_type {};
template <class M>
struct IsOptional<std::optional<M>> : std::true_type {};

template <class P>
struct MemberPointer;
template <class R, class M>
struct MemberPointer<M R::*> {
    using Record = R;
    using Member = M;
};

template <auto Member>
auto field(std::string_view key) {
    using Record = typename MemberPointer<decltype(Member)>::Record;
    using M = typename MemberPointer<decltype(Member)>::Member;
    return FieldSpec<Record>{key, !IsOptional<M>::value, [](Record& record) -> Slot {
                                 M& m = record.*Member;
                                 if constexpr (std::is_default_constructible_v<M>) m = M{};
                                 return Slot{&opsOf<M>(), &m};
                             }};
}

// The fields of one record being read; errors wait for the end of the object
// so that the later of two equal keys can still count, and are then reported
// in table order, missing keys included.
class RecordFrameBase : public Frame {
protected:
    struct Pending {
        std::size_t field;
        DecodeError error;
    };
    void record(Outcome outcome, StreamReader& reader);
    Step childStep() const override { return Step{currentKey_, 0, false, false}; }
    bool nullIsAbsent() const override { return true; }

    std::uint64_t present_ = 0;
    std::ptrdiff_t current_ = -1;  // the member's field, -1 for an unknown key
    std::string_view currentKey_;
    std::vector<Pending> errors_;
};

template <class T>
class RecordFrame final : public RecordFrameBase {
public:
    RecordFrame(T& target, const FieldTable<T>& fields) : target_(target), fields_(fields) {}
    Slot member(std::string& key, StreamReader&) override {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].key == key) {
                current_ = static_cast<std::ptrdiff_t>(i);
                currentKey_ = fields_[i].key;
                return fields_[i].bind(target_);
            }
        }
        current_ = -1;
        return {};
    }
    void done(Outcome outcome, StreamReader& reader) override { record(outcome, reader); }
    Outcome close(StreamReader& reader) override {
        std::uint64_t missing = 0;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].required && !(present_ & (std::uint64_t{1} << i))) missing |= std::uint64_t{1} << i;
        }
        if (missing == 0 && errors_.empty()) return Outcome::present;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            for (auto& pending : errors_) {
                if (pending.field == i) {
                    reader.setError(std::move(pending.error));
                    return Outcome::failed;
                }
            }
            if (missing & (std::uint64_t{1} << i)) {
                return reader.fail(DecodeError::Kind::missingKey, std::string(fields_[i].key), false);
            }
        }
        return Outcome::failed;
    }

private:
    T& target_;
    const FieldTable<T>& fields_;
};

template <class T>
struct RecordCodec {
    static const ValueOps& ops() {
        static const ValueOps table{
            [](void*, const Scalar& v, StreamReader& r) { return r.typeMismatch(v, "对象"); },
            [](void* t, bool isObject, StreamReader& r) -> std::unique_ptr<Frame> {
                if (!isObject) {
                    r.typeMismatch(false, "对象");
                    return nullptr;
                }
                return std::make_unique<RecordFrame<T>>(*static_cast<T*>(t), StreamCodec<T>::fields());
            }};
        return table;
    }
};

// ---- whole documents ----

// The whole number a JSON number in float form ("1e17", "-12.50e1") stands
// for, judged exactly from its text; nullopt for a fraction and for a value
// beyond signed 64 bits.
std::optional<std::int64_t> exactWholeNumber(std::string_view text);

// Parses `bytes` and hands every value to `root`.
Expected<void, DecodeError> readStream(std::string_view bytes, Slot root);

// Reads a whole document into a T.
template <StreamReadable T>
Expected<T, DecodeError> readDocument(std::string_view bytes) {
    // Enumerations have no default; any case will be overwritten.
    T value = [] {
        if constexpr (std::is_default_constructible_v<T>) {
            return T{};
        } else {
            return T(static_cast<typename T::Value>(0));
        }
    }();
    auto read = readStream(bytes, Slot{&opsOf<T>(), &value});
    if (!read) return unexpected(std::move(read).error());
    return value;
}

// A document that is an array of T: keeps the first `keep` elements, checks
// every one.
template <StreamReadable T>
Expected<std::vector<T>, DecodeError> readArrayDocument(std::string_view bytes, std::size_t keep) {
    std::vector<T> values;
    struct Root {
        std::vector<T>* values;
        std::size_t keep;
    } root{&values, keep};
    static const ValueOps ops{
        [](void*, const Scalar& v, StreamReader& r) { return r.typeMismatch(v, "数组"); },
        [](void* t, bool isObject, StreamReader& r) -> std::unique_ptr<Frame> {
            if (isObject) {
                r.typeMismatch(true, "数组");
                return nullptr;
            }
            auto* into = static_cast<Root*>(t);
            return std::make_unique<ArrayFrame<T>>(*into->values, into->keep);
        }};
    auto read = readStream(bytes, Slot{&ops, &root});
    if (!read) return unexpected(std::move(read).error());
    return values;
}

}  // namespace orvane::json
