#pragma once
// Reading the top level of a property list (XML or binary) that is a
// dictionary, as bundles' Info.plist files are. Only text values are kept with
// their content; other values are known to be there but not what they hold.
//
// Input is untrusted: files above kMaxPropertyListBytes, and documents nested
// too deeply, expanding too far (binary lists may share objects), holding more
// than kMaxDictionaryEntries dictionary entries in all or a key longer than
// kMaxKeyBytes, are refused before the parser sees them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform {

inline constexpr std::size_t kMaxPropertyListBytes = std::size_t{8} * 1024 * 1024;
// Entries of all dictionaries of one list together, nested ones included, and
// the bytes of one key. Real bundles hold a few hundred entries whose keys are
// names of a few dozen characters.
inline constexpr std::size_t kMaxDictionaryEntries = 2048;
inline constexpr std::size_t kMaxKeyBytes = 256;

// What an XML property list may hold before libplist is given it. The parser
// looks each new dictionary key up among the earlier ones: one by one while
// the dictionary is small, then in a hash table of 4,096 buckets whose whole
// bucket it scans, so keys that share a bucket cost time growing with the
// square of their number. Either few keys in all bound that work, or counting
// it as the parser will do it.
struct XmlPropertyListBounds {
    std::size_t maxContainers = 10000;  // "<array" and "<dict" tags in all
    std::size_t maxKeys = kMaxDictionaryEntries;  // "<key" tags in all
    std::size_t maxKeyBytes = kMaxKeyBytes;       // the raw text of one key
    // The work of the key comparisons the parser will make, in quarters of a
    // comparison along a bucket, each weighted by the key's length in 64-byte
    // steps; 0: not counted. When counted, a key must be plain
    // text (the five named entities at most), as it is hashed here the way the
    // parser will hash it.
    std::uint64_t maxParserWork = 0;
};

// Whether `bytes` stays within `bounds`; tags are counted wherever they stand,
// so comments and quoting cannot hide any from the count.
bool xmlPropertyListWithinBounds(std::string_view bytes, const XmlPropertyListBounds& bounds);

class PropertyListDictionary {
public:
    // The value under `key` when it is a text; nullptr when missing or of another type.
    const std::string* text(std::string_view key) const;
    bool contains(std::string_view key) const;
    // Whether every value is a text (keys always are).
    bool hasOnlyTexts() const;
    // The text values; the others are left out.
    std::map<std::string, std::string> texts() const;
    std::size_t size() const { return entries_.size(); }

    // nullopt stands for a value that is not a text.
    void set(std::string key, std::optional<std::string> value);

private:
    std::map<std::string, std::optional<std::string>, std::less<>> entries_;
};

// nullopt when the bytes are no property list, or not a dictionary at the top.
std::optional<PropertyListDictionary> parsePropertyList(std::string_view bytes);

// Reads and parses a file; nullopt when it cannot be read or parsed.
std::optional<PropertyListDictionary> readPropertyListFile(const std::filesystem::path& path);

}  // namespace orvane::platform
