/*
 * Converts UTF-16 to UTF-8 in one pass and gives up at the first malformed unit, so a caller gets
 * the whole text or nothing. A byte-order mark gets no special treatment and would come out as a
 * character.
 */
#include "core/discovery/text_encoding.hpp"

namespace orvane {

std::optional<std::string> utf16ToUTF8(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unitAt = [&](std::size_t index) -> char16_t {
        auto first = static_cast<unsigned char>(bytes[2 * index]);
        auto second = static_cast<unsigned char>(bytes[2 * index + 1]);
        return static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    };
    const std::size_t units = bytes.size() / 2;
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 1 >= units) return std::nullopt;
            char16_t next = unitAt(i + 1);
            if (next < 0xDC00 || next > 0xDFFF) return std::nullopt;
            // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the extra
            // step below skips the second half.
            appendUTF8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

}  // namespace orvane
