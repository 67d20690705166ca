// Info.plist files, XML or binary: a dictionary read within the limits (entry
// count, key length), and what it holds, written back by libplist in either
// form, reads back the same.
#include <plist/plist.h>

#include <cstdlib>
#include <string>

#include "core/platform/property_list.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

using namespace orvane;
using platform::PropertyListDictionary;

namespace {

std::string serialise(const PropertyListDictionary& dictionary, const std::vector<std::string>& keys, bool binary) {
    plist_t root = plist_new_dict();
    for (const auto& key : keys) {
        const std::string* text = dictionary.text(key);
        plist_dict_set_item(root, key.c_str(), text != nullptr ? plist_new_string(text->c_str()) : plist_new_bool(1));
    }
    char* data = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(root, &data, &length);
    } else {
        plist_to_xml(root, &data, &length);
    }
    std::string bytes(data != nullptr ? data : "", length);
    std::free(data);
    plist_free(root);
    return bytes;
}

// The key's length as the XML writer puts it, its markup characters as
// entities: the reader bounds a key by that raw text.
std::size_t escapedSize(const std::string& text) {
    std::size_t size = 0;
    for (char c : text) {
        switch (c) {
            case '&': size += 5; break;
            case '<':
            case '>': size += 4; break;
            case '"':
            case '\'': size += 6; break;
            default: size += 1;
        }
    }
    return size;
}

bool writable(const std::string& text) {
    if (!text::isValidUTF8(text)) return false;
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto dictionary = platform::parsePropertyList(fuzz::bytesOf(data, size));
    if (!dictionary) return 0;
    FUZZ_CHECK(dictionary->size() <= platform::kMaxDictionaryEntries);

    // The keys, recovered through the public view: text keys from texts(),
    // the others cannot be listed, so the round trip covers lists of texts only.
    const auto texts = dictionary->texts();
    std::vector<std::string> keys;
    for (const auto& [key, value] : texts) {
        FUZZ_CHECK(key.size() <= platform::kMaxKeyBytes);
        FUZZ_CHECK(dictionary->contains(key));
        // libplist's writers take C strings of valid UTF-8, and XML carries
        // no control character but tab and line feed (a carriage return
        // reads back as a line feed).
        if (!writable(key) || !writable(value)) return 0;
        // A binary list stores a non-ASCII key as UTF-16, whose length the
        // reader bounds by the most UTF-8 it could give: three bytes a unit.
        if (key.size() > platform::kMaxKeyBytes / 3) return 0;
        if (escapedSize(key) > platform::kMaxKeyBytes) return 0;
        keys.push_back(key);
    }
    FUZZ_CHECK(dictionary->hasOnlyTexts() == (texts.size() == dictionary->size()));
    if (!dictionary->hasOnlyTexts()) return 0;

    for (bool binary : {false, true}) {
        auto again = platform::parsePropertyList(serialise(*dictionary, keys, binary));
        FUZZ_CHECK(bool(again));
        FUZZ_CHECK(again->texts() == texts);
    }
    return 0;
}
