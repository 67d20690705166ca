#include "core/text/visible_text.hpp"

#include "core/text/utf8.hpp"

namespace orvane::text {

namespace {

// Bidirectional embeddings, overrides and isolates reorder what follows them,
// so a name could show a different text than it holds.
bool isBidiControl(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

void appendHex(std::string& out, char32_t value, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

}  // namespace

std::string visibleText(std::string_view utf8, bool keepLineFeeds) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        const DecodedScalar s = decodeUTF8Scalar(utf8.substr(i));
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
            appendUTF8(out, 0xFFFD);
        }
        i += s.length;
    }
    return out;
}

}  // namespace orvane::text
