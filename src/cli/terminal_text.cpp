/*
 * Walks UTF-8 text one scalar at a time to escape it, measure it or fit it to a column. All three
 * walks advance by the length decodeAt reports, which is at least one byte even for malformed
 * input, so they always end. An invalid byte decodes to U+FFFD, which is written as that character
 * and counted as one unit.
 */
#include "cli/terminal_text.hpp"

#include "core/text/utf8.hpp"

namespace orvane::cli {

namespace {

struct Scalar {
    char32_t value;
    std::size_t length;  // bytes taken from the input
    bool valid;
};

// One scalar at `i`. Invalid input (stray continuation, overlong form,
// surrogate, beyond U+10FFFF, truncated sequence) takes one byte.
Scalar decodeAt(std::string_view s, std::size_t i) {
    std::size_t invalid = 0;
    const std::size_t length = text::utf8SequenceLength(s.substr(i), invalid);
    if (length == 0) return {0xFFFD, 1, false};
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    // The lead byte keeps only its payload bits and each continuation byte adds six. For E2 82 AC:
    // 0xE2 & 0x0F is 2, then 0x82, then 0x20AC, the euro sign.
    char32_t value = static_cast<unsigned char>(s[i]) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    return {value, length, true};
}

// Bidirectional embeddings, overrides and isolates reorder what follows them,
// so a name could show a different text than it holds.
bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// Writes exactly `digits` digits, highest first, with leading zeros; 0x1B with 2 digits gives
// "1B". Higher bits of a larger value would be dropped, so the caller picks a sufficient count.
void appendHex(std::string& out, char32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string visibleText(std::string_view utf8, bool keepLineFeeds) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const Scalar s = decodeAt(utf8, i);
        const char32_t c = s.value;
        if (c == '\t' || (c == '\n' && keepLineFeeds)) {
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            appendHex(out, c, 2);
        } else if ((c >= 0x80 && c <= 0x9F) || isBidiControl(c)) {
            out += "\\u";
            appendHex(out, c, 4);
        } else if (s.valid) {
            out.append(utf8.substr(i, s.length));
        } else {
            text::appendUTF8(out, 0xFFFD);
        }
        i += s.length;
    }
    return out;
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const Scalar s = decodeAt(utf8, i);
        units += s.value >= 0x10000 ? 2 : 1;
        i += s.length;
    }
    return units;
}

std::string padOrCut(std::string_view utf8, std::size_t width) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const Scalar s = decodeAt(utf8, i);
        const std::size_t need = s.value >= 0x10000 ? 2 : 1;
        // With width 3, "ab" followed by a two-unit character stops at 2 units, and the padding
        // below adds one space.
        if (units + need > width) break;
        if (s.valid) {
            out.append(utf8.substr(i, s.length));
        } else {
            text::appendUTF8(out, 0xFFFD);
        }
        units += need;
        i += s.length;
    }
    // The check in the loop keeps `units` at or below `width`, so this subtraction cannot wrap
    // around.
    out.append(width - units, ' ');
    return out;
}

}  // namespace orvane::cli
