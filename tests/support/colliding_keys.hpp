#pragma once
// Dictionary keys that all fall into one bucket of the property-list parser's
// hash table (the low 12 bits of the djb2 hash of the key agree), as a hostile
// Info.plist or InfoPlist.strings would carry them.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::testing {

inline std::uint32_t djb2(const std::string& text) {
    std::uint32_t hash = 5381;
    for (char c : text) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
    return hash;
}

// `count` distinct keys, each `prefix`, a number, "_" and three letters or
// digits chosen so that the hash's low 12 bits are zero.
inline std::vector<std::string> collidingKeys(std::size_t count, const std::string& prefix = "Key") {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::vector<std::string> keys;
    for (std::size_t i = 0; keys.size() < count; ++i) {
        const std::string base = prefix + std::to_string(i) + "_";
        const std::uint32_t h = djb2(base);
        bool found = false;
        for (char c1 : alphabet) {
            for (char c2 : alphabet) {
                const std::uint32_t partial = (h * 33 + static_cast<std::uint32_t>(c1)) * 33 + static_cast<std::uint32_t>(c2);
                const std::uint32_t c3 = (0u - partial * 33) & 0xFFF;  // makes the low bits zero
                if (c3 < 128 && alphabet.find(static_cast<char>(c3)) != std::string::npos) {
                    keys.push_back(base + c1 + c2 + static_cast<char>(c3));
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    return keys;
}

}  // namespace orvane::testing
