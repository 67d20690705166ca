#pragma once
// Bytes as lower-case hexadecimal digits, two per byte (digests as shown and compared).

#include <string>
#include <string_view>

namespace orvane {

inline std::string lowerHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

}  // namespace orvane
