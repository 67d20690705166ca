#include "core/json/json_stream.hpp"

#include <nlohmann/json.hpp>

#include "core/json/syntax_error.hpp"

namespace orvane::json {

// The extern declarations in the header give these constants external linkage. ScalarCodec takes
// their addresses as template arguments, so they must be visible to other translation units.
const char* const kStringTypeName = "字符串";
const char* const kBoolTypeName = "布尔值";
const char* const kIntegerTypeName = "整数";

namespace {

const char* typeName(const Scalar& value) {
    switch (value.type) {
        case Scalar::Type::null:
            return "null";
        case Scalar::Type::boolean:
            return "布尔值";
        case Scalar::Type::integer:
        case Scalar::Type::unsignedInteger:
        case Scalar::Type::floating:
            return "数字";
        case Scalar::Type::string:
            return "字符串";
    }
    return "未知值";
}

}  // namespace

// An empty slot makes the driver skip the value, so a frame overrides just the one of these two
// that fits its kind of container.
Slot Frame::member(std::string&, StreamReader&) { return {}; }
Slot Frame::element(StreamReader&) { return {}; }

// Joins the steps of the open frames, outermost first. With a root record, an array under "tools"
// and a record at index 2 open, an error at its member "name" gives "tools[2].name"; with atChild
// false it gives "tools[2]". The root step adds nothing, so an error at the document itself has an
// empty path.
std::string StreamReader::pathText(bool atChild) const {
    std::string out;
    const auto add = [&out](const Step& step) {
        if (step.isRoot) return;
        if (step.isIndex) {
            out += "[" + std::to_string(step.index) + "]";
        } else {
            if (!out.empty()) out += ".";
            out += step.key;
        }
    };
    for (const auto& entry : frames_) add(entry.step);
    if (atChild && !frames_.empty()) add(frames_.back().frame->childStep());
    return out;
}

// The path is built at once, while the frames around the value are still open. An error not yet
// taken is overwritten.
Outcome StreamReader::fail(DecodeError::Kind kind, std::string detail, bool atChild) {
    error_ = DecodeError{kind, pathText(atChild), std::move(detail)};
    return Outcome::failed;
}

Outcome StreamReader::typeMismatch(const Scalar& value, const char* expected) {
    return fail(DecodeError::Kind::typeMismatch, std::string("应为") + expected + "，实际为" + typeName(value));
}

Outcome StreamReader::typeMismatch(bool isObject, const char* expected) {
    return fail(DecodeError::Kind::typeMismatch,
                std::string("应为") + expected + "，实际为" + (isObject ? "对象" : "数组"));
}

// The null result tells Driver::open to skip the container and to deliver a failure when it ends.
std::unique_ptr<Frame> refuseContainer(bool isObject, StreamReader& reader, const char* expected) {
    reader.typeMismatch(isObject, expected);
    return nullptr;
}

Outcome readStringEvent(std::string& target, const Scalar& value, StreamReader& reader) {
    if (value.type != Scalar::Type::string) return reader.typeMismatch(value, kStringTypeName);
    // A copy, not a move: the parser's buffer keeps its capacity for the next
    // text, and the record's text gets exactly its size.
    target = *value.text;
    return Outcome::present;
}

Outcome readBoolEvent(bool& target, const Scalar& value, StreamReader& reader) {
    if (value.type != Scalar::Type::boolean) return reader.typeMismatch(value, kBoolTypeName);
    target = value.boolean;
    return Outcome::present;
}

Outcome readInt64Event(std::int64_t& target, const Scalar& value, StreamReader& reader) {
    switch (value.type) {
        case Scalar::Type::integer:
            target = value.integer;
            return Outcome::present;
        case Scalar::Type::unsignedInteger:
            // 9223372036854775807 still fits; 9223372036854775808 arrives as unsigned and is
            // refused here, since the cast below would change its value.
            if (value.unsignedInteger > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return reader.fail(DecodeError::Kind::typeMismatch, "整数超出 64 位范围");
            }
            target = static_cast<std::int64_t>(value.unsignedInteger);
            return Outcome::present;
        case Scalar::Type::floating:
            // Judged from the text because a double cannot hold every 64-bit integer: "5.0" gives
            // 5, while "5.5" falls through to the error.
            if (const auto whole = exactWholeNumber(*value.text)) {
                target = *whole;
                return Outcome::present;
            }
            return reader.fail(DecodeError::Kind::typeMismatch, "应为整数，实际为 " + Json(value.floating).dump());
        default:
            return reader.typeMismatch(value, kIntegerTypeName);
    }
}

Outcome readDateEvent(Timestamp& target, const Scalar& value, StreamReader& reader) {
    if (value.type != Scalar::Type::string) return reader.typeMismatch(value, kStringTypeName);
    const auto parsed = text::parseISO8601(*value.text);
    if (!parsed) {
        return reader.fail(DecodeError::Kind::invalidValue, "“" + *value.text + "”不是 ISO 8601 日期时间");
    }
    target = *parsed;
    return Outcome::present;
}

Outcome rawValueMismatch(const std::string& raw, const char* typeName, StreamReader& reader) {
    return reader.fail(DecodeError::Kind::invalidValue, "“" + raw + "”不是有效的 " + typeName);
}

// Notes the outcome of one field for RecordFrame::close. Each field owns one bit of a 64-bit mask,
// so a field table may have at most 64 entries. A required field that failed also has its bit
// clear, but close looks for a pending error first and so reports that instead of a missing key.
void RecordFrameBase::record(Outcome outcome, StreamReader& reader) {
    // An unknown key has no ops to run, so no error is waiting to be taken.
    if (current_ < 0) return;
    const auto field = static_cast<std::size_t>(current_);
    const std::uint64_t bit = std::uint64_t{1} << field;
    if (outcome == Outcome::present) {
        present_ |= bit;
    } else {
        present_ &= ~bit;
    }
    // The later of two equal keys counts: its outcome replaces the earlier one.
    if (!errors_.empty()) {
        std::erase_if(errors_, [field](const Pending& p) { return p.field == field; });
    }
    if (outcome == Outcome::failed) errors_.push_back(Pending{field, reader.takeError()});
}

namespace {

// Feeds the parser's events to the frames. Keeps parsing after the records
// have failed, so that bytes which are no JSON document are reported as such
// whatever comes before them, as when a tree is parsed first.
class Driver {
public:
    Driver(Slot root, StreamReader& reader) : root_(root), reader_(reader) {}

    bool null() { return scalar(Scalar{}); }
    bool boolean(bool value) {
        Scalar s;
        s.type = Scalar::Type::boolean;
        s.boolean = value;
        return scalar(s);
    }
    bool number_integer(Json::number_integer_t value) {
        Scalar s;
        s.type = Scalar::Type::integer;
        s.integer = value;
        return scalar(s);
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        Scalar s;
        s.type = Scalar::Type::unsignedInteger;
        s.unsignedInteger = value;
        return scalar(s);
    }
    bool number_float(Json::number_float_t value, const std::string& text) {
        Scalar s;
        s.type = Scalar::Type::floating;
        s.floating = value;
        s.text = const_cast<std::string*>(&text);
        return scalar(s);
    }
    bool string(std::string& value) {
        Scalar s;
        s.type = Scalar::Type::string;
        s.text = &value;
        return scalar(s);
    }
    bool binary(Json::binary_t&) { return true; }  // JSON text has none
    bool start_object(std::size_t) { return open(true); }
    bool key(std::string& name) {
        if (skipDepth_ == 0) pending_ = frames().back().frame->member(name, reader_);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(false); }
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
    Outcome outcome() const { return outcome_; }

private:
    std::vector<StreamReader::Entry>& frames() { return reader_.frames(); }

    // The slot of the value that begins now.
    Slot next() {
        // With no frame open, the value is the document itself.
        if (frames().empty()) return root_;
        auto& top = frames().back();
        if (topIsObject_.back()) return pending_;
        return top.frame->element(reader_);
    }

    void deliver(Outcome outcome) {
        if (frames().empty()) {
            outcome_ = outcome;
        } else {
            frames().back().frame->done(outcome, reader_);
        }
    }

    bool scalar(const Scalar& value) {
        if (skipDepth_ > 0) return true;
        // Tested before a slot is used, so a record's null member never reaches its type's reader.
        // A null in an array or a map does, and fails there unless the type is optional.
        if (value.type == Scalar::Type::null && !frames().empty() && topIsObject_.back() &&
            frames().back().frame->nullIsAbsent()) {
            deliver(Outcome::absent);
            return true;
        }
        const Slot slot = next();
        deliver(slot.ops != nullptr ? slot.ops->scalar(slot.target, value, reader_) : Outcome::ignored);
        return true;
    }

    bool open(bool isObject) {
        // The containers already open are the levels around this one.
        if (depth_ >= static_cast<std::size_t>(kMaxJsonDepth)) {
            tooDeep_ = true;
            return false;
        }
        ++depth_;
        if (skipDepth_ > 0) {
            ++skipDepth_;
            return true;
        }
        const Slot slot = next();
        std::unique_ptr<Frame> frame = slot.ops != nullptr ? slot.ops->open(slot.target, isObject, reader_) : nullptr;
        if (frame == nullptr) {
            // Skipped whole: an unknown key's value, or one of the wrong type
            // (whose error waits in the reader until the container ends).
            skipDepth_ = 1;
            // A slot with ops but no frame means the type refused the container; a slot without
            // ops was never wanted.
            skipOutcome_ = slot.ops != nullptr ? Outcome::failed : Outcome::ignored;
            return true;
        }
        // The parent must be asked before the new frame is pushed. The step's key is a view into
        // the parent's data, which stays put until the parent's next member.
        const Step step = frames().empty() ? Step{{}, 0, false, true} : frames().back().frame->childStep();
        frames().push_back({std::move(frame), step});
        topIsObject_.push_back(isObject);
        return true;
    }

    bool close() {
        --depth_;
        if (skipDepth_ > 0) {
            // For an unknown key holding [[1]], the depth goes 1, 2, 1, 0, and the parent hears of
            // the value once, at the last bracket.
            if (--skipDepth_ == 0) deliver(skipOutcome_);
            return true;
        }
        // The frame closes while still on the stack, because a missing-key error needs its step
        // for the path. It is popped before delivery, so that the outcome reaches its parent.
        const Outcome outcome = frames().back().frame->close(reader_);
        frames().pop_back();
        topIsObject_.pop_back();
        deliver(outcome);
        return true;
    }

    Slot root_;
    StreamReader& reader_;
    std::vector<bool> topIsObject_;
    Slot pending_;
    std::size_t depth_ = 0;
    std::size_t skipDepth_ = 0;
    Outcome skipOutcome_ = Outcome::ignored;
    Outcome outcome_ = Outcome::failed;
    bool tooDeep_ = false;
    int errorId_ = 0;
    std::string errorText_;
    std::size_t errorPosition_ = 0;
};

}  // namespace

Expected<void, DecodeError> readStream(std::string_view bytes, Slot root) {
    StreamReader reader;
    Driver driver(root, reader);
    try {
        if (Json::sax_parse(bytes.begin(), bytes.end(), &driver)) {
            if (driver.outcome() == Outcome::failed) return unexpected(reader.takeError());
            return {};
        }
    } catch (const Json::exception& e) {
        return unexpected(DecodeError{DecodeError::Kind::notJson, {}, e.what()});
    }
    if (driver.tooDeep()) return unexpected(nestingError(bytes));
    // 406: a number no double can hold.
    if (driver.errorId() == 406) {
        return unexpected(DecodeError{DecodeError::Kind::unsupportedValue, {}, driver.errorText()});
    }
    return unexpected(syntaxError(bytes, driver.errorPosition(), driver.errorText()));
}

}  // namespace orvane::json
