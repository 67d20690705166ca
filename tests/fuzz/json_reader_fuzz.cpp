// The JSON reader under every document: nesting is bounded (and the bound is
// what decides tooDeep), the tree is as deep as a second reading of the text
// says, a whole number is read as exactly the integer its text names or
// refused, free-form values survive a write, and a written tree parses back
// equal.
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/json_document.hpp"
#include "core/models/json_value.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

using namespace orvane;
using json::Json;

namespace {

// The deepest nesting of brackets outside strings; meaningful for JSON text.
std::size_t bracketDepth(std::string_view text) {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// A second reading of a text the parser accepted, sharing nothing with it:
// the depth the tree must have. Of a key given twice only the later value is
// kept, so only its depth counts; keys are compared with their escapes
// decoded ("\u0061" and "a" are one key).
class DepthReader {
public:
    explicit DepthReader(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
    }

    std::size_t document() { return value(); }

private:
    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
    char next() { return at_ < text_.size() ? text_[at_++] : '\0'; }
    void space() {
        while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
    }

    std::size_t value() {
        space();
        switch (peek()) {
            case '[': {
                ++at_;
                std::size_t deepest = 0;
                space();
                if (peek() == ']') {
                    ++at_;
                    return 1;
                }
                do deepest = std::max(deepest, value());
                while (space(), next() == ',');
                return deepest + 1;
            }
            case '{': {
                ++at_;
                std::map<std::string, std::size_t> members;
                space();
                if (peek() == '}') {
                    ++at_;
                    return 1;
                }
                do {
                    space();
                    std::string key = string();
                    space();
                    ++at_;  // ':'
                    members.insert_or_assign(std::move(key), value());
                } while (space(), next() == ',');
                std::size_t deepest = 0;
                for (const auto& [key, depth] : members) deepest = std::max(deepest, depth);
                return deepest + 1;
            }
            case '"':
                string();
                return 0;
            default:
                while (peek() != '\0' && std::string_view(",]} \t\n\r").find(peek()) == std::string_view::npos) ++at_;
                return 0;
        }
    }

    char32_t hexUnit() {
        char32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = next();
            unit = unit * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                         ? c - '0'
                                                         : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        return unit;
    }

    std::string string() {
        ++at_;  // '"'
        std::string out;
        for (char c = next(); c != '"' && c != '\0'; c = next()) {
            if (c != '\\') {
                out += c;
                continue;
            }
            switch (const char escaped = next()) {
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    char32_t unit = hexUnit();
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        at_ += 2;  // the low half's "\u"
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (hexUnit() - 0xDC00);
                    }
                    text::appendUTF8(out, unit);
                    break;
                }
                default:
                    out += escaped;  // " \ /
            }
        }
        return out;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::size_t treeDepth(const Json& value) {
    if (!value.is_structured()) return 0;
    std::size_t deepest = 0;
    for (const auto& member : value) deepest = std::max(deepest, treeDepth(member));
    return deepest + 1;
}

// For a text that is one JSON number (and nothing else), the 64-bit integer it
// names exactly; nullopt when it names a fraction or lies out of range.
// Decided from the digits alone, independently of the parser. `isNumber` is
// false when the text is not one JSON number.
std::optional<std::int64_t> exactInteger(std::string_view text, bool& isNumber) {
    isNumber = false;
    std::size_t i = 0;
    const bool negative = i < text.size() && text[i] == '-';
    if (negative) ++i;
    std::string digits;
    std::int64_t exponent = 0;
    const std::size_t intStart = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) digits += text[i++];
    if (i == intStart || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t fracStart = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            digits += text[i++];
            --exponent;
        }
        if (i == fracStart) return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) expNegative = text[i++] == '-';
        const std::size_t expStart = i;
        std::int64_t value = 0;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = std::min<std::int64_t>(value * 10 + (text[i++] - '0'), 1'000'000'000);
        }
        if (i == expStart) return std::nullopt;
        exponent += expNegative ? -value : value;
    }
    if (i != text.size()) return std::nullopt;
    isNumber = true;
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) return 0;
    while (digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (exponent < 0) return std::nullopt;
    if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return std::nullopt;
    // At most 19 digits: below 10^19, so within 64 unsigned bits.
    std::uint64_t magnitude = 0;
    for (char d : digits) magnitude = magnitude * 10 + static_cast<unsigned>(d - '0');
    for (std::int64_t e = 0; e < exponent; ++e) magnitude *= 10;
    const std::uint64_t limit = negative ? (std::uint64_t{1} << 63) : (std::uint64_t{1} << 63) - 1;
    if (magnitude > limit) return std::nullopt;
    if (negative) return magnitude == limit ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::bytesOf(data, size);
    auto tree = json::parseDocument(bytes);

    if (!tree) {
        if (tree.error().kind == json::DecodeError::Kind::tooDeep) {
            FUZZ_CHECK(bracketDepth(bytes) > static_cast<std::size_t>(json::kMaxJsonDepth));
        }
    } else {
        FUZZ_CHECK(treeDepth(*tree) <= static_cast<std::size_t>(json::kMaxJsonDepth));
        FUZZ_CHECK(treeDepth(*tree) == DepthReader(bytes).document());
    }

    // Whole numbers, judged exactly.
    std::string_view trimmed = bytes;
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.front()))) trimmed.remove_prefix(1);
    while (!trimmed.empty() && std::isspace(static_cast<unsigned char>(trimmed.back()))) trimmed.remove_suffix(1);
    bool isNumber = false;
    const std::optional<std::int64_t> expected = exactInteger(trimmed, isNumber);
    if (isNumber && trimmed.size() == bytes.size()) {
        auto read = json::decodeDocument<std::int64_t>(bytes);
        FUZZ_CHECK(bool(read) == bool(expected));
        if (read) FUZZ_CHECK(*read == *expected);
    }

    if (!tree) return 0;
    auto written = json::writeDocument(*tree);
    FUZZ_CHECK(bool(written));
    auto reparsed = json::parseDocument(*written);
    FUZZ_CHECK(bool(reparsed));
    FUZZ_CHECK(*reparsed == *tree);

    // Any value reads as a free-form value, which writes and reads back equal.
    auto value = json::decodeTree<JSONValue>(*tree);
    FUZZ_CHECK(bool(value));
    auto encoded = json::encodeDocument(*value);
    FUZZ_CHECK(bool(encoded));
    auto decoded = json::decodeDocument<JSONValue>(*encoded);
    FUZZ_CHECK(bool(decoded) && *decoded == *value);
    FUZZ_CHECK(hashValue(*decoded) == hashValue(*value));
    return 0;
}
