#pragma once
// Property lists built in tests, as the bundle and seal fixtures write them.

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

namespace orvane::testing {

// An Info.plist dictionary of text values.
inline plist_t textDictionary(const std::map<std::string, std::string>& entries) {
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : entries) plist_dict_set_item(dict, key.c_str(), plist_new_string(value.c_str()));
    return dict;
}

// Serialises and frees `node`.
inline std::string serialisePlist(plist_t node, bool binary) {
    char* data = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(node, &data, &length);
    } else {
        plist_to_xml(node, &data, &length);
    }
    std::string bytes(data, length);
    std::free(data);
    plist_free(node);
    return bytes;
}

}  // namespace orvane::testing
