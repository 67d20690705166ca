#include "core/text/utf8.hpp"

namespace orvane::text {

std::size_t utf8SequenceLength(std::string_view bytes, std::size_t& invalid) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    // Only the second byte's range depends on the lead: E0 80 fails at k = 1 because 0x80 is below
    // 0xA0, so invalid becomes 1.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        invalid = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (k >= bytes.size()) {
            // A sequence cut short counts the bytes that did fit: E4 BD alone ends here with
            // invalid = 2.
            invalid = k;
            return 0;
        }
        const auto byte = static_cast<unsigned char>(bytes[k]);
        if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
            invalid = k;
            return 0;
        }
    }
    return need + 1;
}

bool isValidUTF8(std::string_view bytes) {
    std::size_t invalid = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(bytes.substr(i), invalid);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

void appendUTF8(std::string& out, char32_t scalar) {
    if (scalar < 0x80) {
        out += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        out += static_cast<char>(0xC0 | (scalar >> 6));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        // U+4F60 gives 0xE0 | 4, 0x80 | 0x3D and 0x80 | 0x20, that is E4 BD A0.
        out += static_cast<char>(0xE0 | (scalar >> 12));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (scalar >> 18));
        out += static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (scalar & 0x3F));
    }
}

DecodedScalar decodeUTF8Scalar(std::string_view bytes) {
    std::size_t invalid = 0;
    const std::size_t length = utf8SequenceLength(bytes, invalid);
    if (length == 0) return {0xFFFD, 1, false};
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t value = static_cast<unsigned char>(bytes[0]) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(bytes[k]) & 0x3F);
    return {value, length, true};
}

}  // namespace orvane::text
