/*
 * Reads a strings file by trying ever more lenient readings of the same bytes. The bytes go
 * through the property list parser first; failing that they are decoded to UTF-8 and given to a
 * strict one-pass parser, and only if that refuses the text does a pattern search collect whatever
 * assignments it can find. Refusal travels as nullopt between the stages, while an empty table
 * from the strict parser counts as a success and ends the search.
 */
#include "core/discovery/strings_file.hpp"

#include <cstdint>

#include "core/discovery/text_encoding.hpp"
#include "core/platform/file_reading.hpp"
#include "core/platform/property_list.hpp"

namespace orvane {

// Empty input is valid and gives an empty string. Once an encoding is chosen there is no second
// attempt: a UTF-16 mark followed by an odd number of bytes gives nullopt.
std::optional<std::string> decodeStringsFileText(std::string_view bytes) {
    auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The mark is cut off before decoding, because utf16ToUTF8 would otherwise keep it as a
    // character in front of the first key.
    if (bytes.size() >= 2 && byteAt(0) == 0xFF && byteAt(1) == 0xFE) return utf16ToUTF8(bytes.substr(2), false);
    if (bytes.size() >= 2 && byteAt(0) == 0xFE && byteAt(1) == 0xFF) return utf16ToUTF8(bytes.substr(2), true);
    if (bytes.size() >= 3 && byteAt(0) == 0xEF && byteAt(1) == 0xBB && byteAt(2) == 0xBF) bytes.remove_prefix(3);
    if (bytes.size() % 2 == 0) {
        // ASCII in UTF-16 little-endian has its NUL bytes at odd positions.
        std::size_t even = 0;
        std::size_t odd = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] == '\0') ++(i % 2 == 0 ? even : odd);
        }
        // The bytes 61 00 3D 00 ("a=") have two NULs at odd positions and none at even ones, so
        // they are read as little-endian. A tie also means little-endian.
        if (even + odd > 0) return utf16ToUTF8(bytes, /*bigEndian=*/even > odd);
    }
    if (!isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
}

namespace {

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Characters of an unquoted word.
bool isBareChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// -1 marks a character that is no hex digit; hexUnit stops its loop on it.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Recursive-descent parser over one view of the text, with at_ as the only moving state. Each
// helper starts at at_ and leaves it just behind what it consumed; after a failure the position is
// meaningless and the whole parse is given up. The view is not copied, so the text must outlive
// the parser.
class StringsParser {
public:
    explicit StringsParser(std::string_view text) : text_(text) {}

    // Text holding only white space and comments gives an empty table, as does "{}". Of repeated
    // keys the last one wins.
    std::optional<StringsTable> parse() {
        StringsTable table;
        if (!skipSpace()) return std::nullopt;
        bool braced = false;
        if (peek() == '{') {
            braced = true;
            ++at_;
        }
        for (;;) {
            if (!skipSpace()) return std::nullopt;
            if (atEnd()) {
                if (braced) return std::nullopt;
                return table;
            }
            if (braced && peek() == '}') {
                ++at_;
                // After the closing brace only white space and comments may follow.
                if (!skipSpace() || !atEnd()) return std::nullopt;
                return table;
            }
            auto key = token();
            if (!key || !skipSpace()) return std::nullopt;
            if (peek() == ';') {
                // `"key";` is shorthand for a value equal to its key.
                ++at_;
                // Copied first, because the key is moved from in the next call.
                std::string value = *key;
                table.insert_or_assign(std::move(*key), std::move(value));
                continue;
            }
            if (peek() != '=') return std::nullopt;
            ++at_;
            if (!skipSpace()) return std::nullopt;
            auto value = token();
            // The semicolon is required after the last entry too; without it the whole text is
            // refused and readStringsFile turns to the lenient search.
            if (!value || !skipSpace() || peek() != ';') return std::nullopt;
            ++at_;
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    // A NUL inside the text looks the same as the end, so code that must tell them apart asks
    // atEnd().
    char peek() const { return atEnd() ? '\0' : text_[at_]; }
    bool startsWith(std::string_view prefix) const { return text_.substr(at_, prefix.size()) == prefix; }

    // White space and comments; false on a comment that never ends.
    bool skipSpace() {
        while (!atEnd()) {
            if (isAsciiSpace(peek())) {
                ++at_;
            } else if (startsWith("\u2028") || startsWith("\u2029")) {
                // U+2028 and U+2029 each take three bytes in UTF-8.
                at_ += 3;
            } else if (startsWith("/*")) {
                std::size_t end = text_.find("*/", at_ + 2);
                if (end == std::string_view::npos) return false;
                at_ = end + 2;
            } else if (startsWith("//")) {
                std::size_t end = text_.find('\n', at_ + 2);
                // A line comment may end with the text; unlike an open block comment that is no
                // error.
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return true;
            }
        }
        return true;
    }

    std::optional<std::string> token() {
        char c = peek();
        if (atEnd()) return std::nullopt;
        if (c == '"' || c == '\'') return quoted(c);
        if (!isBareChar(c)) return std::nullopt;
        std::size_t start = at_;
        while (!atEnd() && isBareChar(peek())) ++at_;
        return std::string(text_.substr(start, at_ - start));
    }

    // Works byte by byte, which is sound for UTF-8: no byte of a multi-byte character equals a
    // quote or a backslash. Raw line breaks are kept, and the other kind of quote needs no escape.
    std::optional<std::string> quoted(char quote) {
        ++at_;
        std::string out;
        while (!atEnd()) {
            char c = text_[at_];
            if (c == quote) {
                ++at_;
                return out;
            }
            if (c != '\\') {
                out += c;
                ++at_;
                continue;
            }
            ++at_;
            if (atEnd() || !escape(out)) return std::nullopt;
        }
        return std::nullopt;  // no closing quote
    }

    // The character after a backslash, at at_.
    bool escape(std::string& out) {
        char c = text_[at_++];
        switch (c) {
            case 'a': out += '\a'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'v': out += '\v'; return true;
            case 'U':
            case 'u': {
                auto unit = hexUnit();
                if (!unit) return false;
                char32_t scalar = *unit;
                // A low surrogate may come only as the second half of a pair, which the next
                // branch consumes.
                if (scalar >= 0xDC00 && scalar <= 0xDFFF) return false;
                if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                    // Only as the first half of a pair written as two escapes.
                    if (!(startsWith("\\U") || startsWith("\\u"))) return false;
                    at_ += 2;
                    auto low = hexUnit();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    // For \UD83D\UDE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUTF8(out, scalar);
                return true;
            }
            default:
                break;
        }
        if (c >= '0' && c <= '7') {
            unsigned value = static_cast<unsigned>(c - '0');
            // Takes at most three digits: \101 gives 1*64 + 0*8 + 1 = 65, the letter A, and a
            // fourth digit is ordinary text.
            for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits) {
                value = value * 8 + static_cast<unsigned>(text_[at_++] - '0');
            }
            // Octal escapes above 127 name characters of a legacy 8-bit set.
            if (value > 0x7F) return false;
            out += static_cast<char>(value);
            return true;
        }
        out += c;  // \" \' \\ and any other character stand for themselves
        return true;
    }

    // One to four hex digits.
    std::optional<char32_t> hexUnit() {
        char32_t value = 0;
        int digits = 0;
        while (digits < 4 && !atEnd() && hexValue(peek()) >= 0) {
            value = value * 16 + static_cast<char32_t>(hexValue(text_[at_++]));
            ++digits;
        }
        if (digits == 0) return std::nullopt;
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Length of the Unicode white space character (White_Space property) at `at`, or 0.
std::size_t whiteSpaceLength(std::string_view text, std::size_t at) {
    // Yields 0 past the end, so a sequence cut short at the end of the text matches none of the
    // patterns.
    auto byte = [&](std::size_t offset) {
        return at + offset < text.size() ? static_cast<unsigned char>(text[at + offset]) : 0u;
    };
    unsigned char first = static_cast<unsigned char>(text[at]);
    if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
    if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;  // U+0085, U+00A0
    if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;    // U+1680
    if (first == 0xE2 && byte(1) == 0x80) {
        unsigned char last = static_cast<unsigned char>(byte(2));
        if ((last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF) return 3;
    }
    if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
    if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
    return 0;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        std::size_t length = whiteSpaceLength(text, at);
        if (length == 0) break;
        at += length;
    }
    return at;
}

}  // namespace

std::optional<StringsTable> parseStringsFile(std::string_view text) { return StringsParser(text).parse(); }

// For the text A = "x" B = "y" with no semicolons, which the strict parser refuses, this finds
// both pairs. Nothing between assignments has to make sense.
StringsTable matchStringsAssignments(std::string_view text) {
    StringsTable table;
    const std::size_t n = text.size();
    // The first quote at or after `searchedFrom` is at `quoteAt` (n: none);
    // remembered so that failed attempts do not rescan the same stretch.
    std::size_t searchedFrom = std::string_view::npos;
    std::size_t quoteAt = n;
    auto nextQuote = [&](std::size_t from) {
        // With no quote between searchedFrom and quoteAt, the answer for a position in that range
        // is still quoteAt. This keeps the search linear when many keys fail before one distant
        // quote.
        if (searchedFrom != std::string_view::npos && from >= searchedFrom && from <= quoteAt) return quoteAt;
        std::size_t found = text.find('"', from);
        searchedFrom = from;
        quoteAt = found == std::string_view::npos ? n : found;
        return quoteAt;
    };

    std::size_t start = 0;
    while (start < n) {
        std::size_t keyStart = text[start] == '"' ? start + 1 : start;
        std::size_t keyEnd = keyStart;
        while (keyEnd < n && isKeyChar(text[keyEnd])) ++keyEnd;
        if (keyEnd == keyStart) {
            ++start;
            continue;
        }
        // Each part of the pattern can match in one way only, so one attempt
        // decides; every later start inside the same key run fails the same way.
        std::size_t at = keyEnd;
        if (at < n && text[at] == '"') ++at;
        at = skipWhiteSpace(text, at);
        if (at < n && text[at] == '=') {
            at = skipWhiteSpace(text, at + 1);
            if (at < n && text[at] == '"') {
                std::size_t valueStart = at + 1;
                std::size_t valueEnd = nextQuote(valueStart);
                // An empty value is no match, so A = "" adds no entry.
                if (valueEnd < n && valueEnd > valueStart) {
                    table.insert_or_assign(std::string(text.substr(keyStart, keyEnd - keyStart)),
                                           std::string(text.substr(valueStart, valueEnd - valueStart)));
                    start = valueEnd + 1;
                    continue;
                }
            }
        }
        // Moves past the key run, which is at least one character long, so the loop always
        // advances.
        start = keyEnd;
    }
    return table;
}

StringsTable readStringsFile(const std::filesystem::path& path) {
    auto bytes = platform::readRegularFile(path, platform::kMaxPropertyListBytes);
    if (!bytes) return {};
    // A property list that fails hasOnlyTexts() is not used in part; its bytes go on to the text
    // readings.
    if (auto list = platform::parsePropertyList(*bytes); list && list->hasOnlyTexts()) return list->texts();
    auto text = decodeStringsFileText(*bytes);
    if (!text) return {};
    if (auto table = parseStringsFile(*text)) return *table;
    return matchStringsAssignments(*text);
}

}  // namespace orvane
