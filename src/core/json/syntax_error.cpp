#include "core/json/syntax_error.hpp"

#include <algorithm>
#include <string>

namespace orvane::json {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The parser's messages are fixed texts of its lexer and grammar.
const char* causeOf(std::string_view message) {
    if (contains(message, "control character")) return "字符串中有未转义的控制字符";
    if (contains(message, "after backslash") || contains(message, "hex digits") || contains(message, "surrogate")) {
        return "无效的转义序列";
    }
    if (contains(message, "ill-formed UTF-8")) return "无效的 UTF-8 字节";
    if (contains(message, "invalid number")) return "无效的数字";
    if (contains(message, "missing closing quote") || contains(message, "unexpected end of input")) {
        return "内容意外结束";
    }
    if (contains(message, "expected end of input")) return "文档结束后还有多余的内容";
    return "意外的字符";
}

DecodeError notJsonAt(std::string_view bytes, std::size_t offset, std::string_view cause) {
    return DecodeError{DecodeError::Kind::notJson, {}, std::string(cause) + "（" + positionText(bytes, offset) + "）"};
}

}  // namespace

std::string positionText(std::string_view bytes, std::size_t offset) {
    offset = std::min(offset, bytes.size());
    const std::string_view before = bytes.substr(0, offset);
    const std::size_t lineStart = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const auto line = std::count(before.begin(), before.end(), '\n') + 1;
    // Characters, not bytes: continuation bytes of UTF-8 start none.
    const auto column = std::count_if(before.begin() + static_cast<std::ptrdiff_t>(lineStart), before.end(),
                                      [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) +
                        1;
    return "第 " + std::to_string(line) + " 行第 " + std::to_string(column) + " 列";
}

DecodeError syntaxError(std::string_view bytes, std::size_t position, std::string_view parserMessage) {
    // The parser counts the byte it stopped at, or the end it ran into.
    return notJsonAt(bytes, position > 0 ? position - 1 : 0, causeOf(parserMessage));
}

DecodeError nestingError(std::string_view bytes) {
    // Everything before the error parsed, so brackets outside strings are the structure.
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    std::size_t offset = 0;
    for (; offset < bytes.size(); ++offset) {
        const char c = bytes[offset];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > static_cast<std::size_t>(kMaxJsonDepth)) break;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return DecodeError{DecodeError::Kind::tooDeep, {}, positionText(bytes, offset)};
}

DecodeError nulByteError(std::string_view bytes) { return notJsonAt(bytes, bytes.find('\0'), "含有 NUL 字节"); }

}  // namespace orvane::json
