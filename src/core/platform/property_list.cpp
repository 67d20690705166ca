#include "core/platform/property_list.hpp"

#include <plist/plist.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/file_reading.hpp"

namespace orvane::platform {

const std::string* PropertyListDictionary::text(std::string_view key) const {
    auto found = entries_.find(key);
    if (found == entries_.end() || !found->second) return nullptr;
    return &*found->second;
}

bool PropertyListDictionary::contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

bool PropertyListDictionary::hasOnlyTexts() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second.has_value(); });
}

std::map<std::string, std::string> PropertyListDictionary::texts() const {
    std::map<std::string, std::string> result;
    for (const auto& [key, value] : entries_) {
        if (value) result.emplace(key, *value);
    }
    return result;
}

void PropertyListDictionary::set(std::string key, std::optional<std::string> value) {
    entries_.insert_or_assign(std::move(key), std::move(value));
}

namespace {

// The parser recurses once per nesting level and, for binary lists, copies an
// object once per reference to it; both are bounded here before parsing.
// The parser keeps a dictionary's keys in a hash table of fixed size and scans
// a whole bucket on each insert, so keys that share a hash cost time growing
// with the square of their number, each comparison as long as the common part
// of two keys: kMaxDictionaryEntries and kMaxKeyBytes bound both.
constexpr std::uint64_t kMaxBinaryDepth = 512;
constexpr std::uint64_t kMaxBinaryNodes = 200000;
// Bytes of text and data once every reference has its own copy; an unshared
// list of the largest accepted size stays well below it.
constexpr std::uint64_t kMaxBinaryPayloadBytes = 4 * kMaxPropertyListBytes;

std::uint64_t readBigEndian(std::string_view bytes, std::size_t position, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[position + i]);
    }
    return value;
}

// The key's text as the parser will hold it, for hashing; nullopt for anything
// but plain text and the five named entities.
std::optional<std::string> plainKeyText(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string text;
    text.reserve(raw.size());
    for (std::size_t at = 0; at < raw.size();) {
        if (raw[at] == '<') return std::nullopt;  // a CDATA section, a comment, a stray tag
        if (raw[at] != '&') {
            text += raw[at++];
            continue;
        }
        bool known = false;
        for (const auto& [entity, character] : kEntities) {
            if (raw.substr(at, entity.size()) == entity) {
                text += character;
                at += entity.size();
                known = true;
                break;
            }
        }
        if (!known) return std::nullopt;  // a numeric reference, or no entity at all
    }
    return text;
}

// The parser's bucket of a key: the low 12 bits of its djb2 hash.
std::size_t parserBucket(std::string_view key) {
    std::uint32_t hash = 5381;
    for (char c : key) hash = hash * 33 + static_cast<std::uint32_t>(static_cast<signed char>(c));
    return hash & 0xFFF;
}

// Until a dictionary holds this many entries the parser looks a key up by
// comparing it with every earlier one; past it, with those of its bucket
// (twice: the look-up, then the insert). Taken on the safe side.
constexpr std::size_t kLinearEntries = 512;
// Work is counted in quarter comparisons: one by one among a few hundred keys
// the parser compares about four times as fast as along a bucket of a large
// table (measured with libplist 2.2).
constexpr std::uint64_t kLinearComparison = 1;
constexpr std::uint64_t kBucketComparison = 4;

// One open dictionary: how many keys it has and, per bucket, how many of them
// fall there (their buckets in a list while there are few).
struct DictionaryKeys {
    std::size_t count = 0;
    std::vector<std::uint16_t> buckets;
    std::vector<std::uint32_t> counts;

    // The work of the parser's comparisons to insert a key of `bucket`.
    std::uint64_t insert(std::size_t bucket) {
        std::uint64_t comparisons = 0;
        if (count < kLinearEntries) {
            comparisons = kLinearComparison * count;
            buckets.push_back(static_cast<std::uint16_t>(bucket));
        } else {
            if (counts.empty()) {
                counts.assign(4096, 0);
                for (std::uint16_t b : buckets) ++counts[b];
                buckets = {};
            }
            comparisons = kBucketComparison * 2 * std::uint64_t{counts[bucket]};
            ++counts[bucket];
        }
        ++count;
        return comparisons;
    }
};

}  // namespace

bool xmlPropertyListWithinBounds(std::string_view bytes, const XmlPropertyListBounds& bounds) {
    std::size_t containers = 0;
    std::uint64_t keys = 0;
    const bool countWork = bounds.maxParserWork != 0;
    std::uint64_t work = 0;
    std::vector<DictionaryKeys> open;  // only when counting work
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        std::string_view rest = bytes.substr(at + 1);
        const bool isArray = rest.substr(0, 5) == "array";
        const bool isDict = rest.substr(0, 4) == "dict";
        if (isArray || isDict) {
            if (++containers > bounds.maxContainers) return false;
            if (countWork && isDict) {
                std::size_t end = rest.find('>');
                if (end == std::string_view::npos || rest[end - 1] != '/') open.emplace_back();  // not <dict/>
            }
        } else if (countWork && rest.substr(0, 5) == "/dict") {
            if (!open.empty()) open.pop_back();
        } else if (rest.substr(0, 3) == "key") {
            if (++keys > bounds.maxKeys) return false;
            // The raw text up to "</key" bounds the key, entities and CDATA included.
            const std::size_t close = bytes.find("</key", at);
            if (close == std::string_view::npos || close - at > bounds.maxKeyBytes + 5) return false;
            if (countWork) {
                const std::size_t tagEnd = bytes.find('>', at);
                if (tagEnd == std::string_view::npos) return false;
                std::optional<std::string> key;
                if (bytes[tagEnd - 1] == '/') {
                    key.emplace();  // <key/>
                } else if (tagEnd < close) {
                    key = plainKeyText(bytes.substr(tagEnd + 1, close - tagEnd - 1));
                }
                if (!key) return false;
                // A key outside any dictionary makes the parser fail; it is counted all the same.
                if (open.empty()) open.emplace_back();
                // A comparison walks to another key and compares the two, as
                // far as their common start: long keys cost more.
                work += open.back().insert(parserBucket(*key)) * (1 + key->size() / 64);
                if (work > bounds.maxParserWork) return false;
            }
        }
    }
    return true;
}

namespace {

// Walks the object graph of a binary list without recursion and checks that
// the tree the parser would build from it is small and shallow enough.
bool binaryShapeIsSafe(std::string_view bytes) {
    constexpr std::size_t kHeader = 8;
    constexpr std::size_t kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return false;
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = static_cast<unsigned char>(bytes[trailer + 6]);
    const std::size_t refSize = static_cast<unsigned char>(bytes[trailer + 7]);
    const std::uint64_t objectCount = readBigEndian(bytes, trailer + 8, 8);
    const std::uint64_t top = readBigEndian(bytes, trailer + 16, 8);
    const std::uint64_t tableStart = readBigEndian(bytes, trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return false;
    if (objectCount == 0 || top >= objectCount) return false;
    if (tableStart < kHeader || tableStart > trailer) return false;
    if (objectCount > (trailer - tableStart) / offsetSize) return false;
    // More objects than the tree may have nodes can only be unreachable padding;
    // refusing them keeps the bookkeeping below small.
    if (objectCount > kMaxBinaryNodes) return false;
    const std::size_t table = static_cast<std::size_t>(tableStart);
    const std::size_t objects = static_cast<std::size_t>(objectCount);

    struct Frame {
        std::size_t object;
        std::size_t refsAt = 0;
        std::uint64_t refCount = 0;
        std::uint64_t next = 0;
        std::uint64_t nodes = 1;
        std::uint64_t height = 0;
        std::uint64_t payload = 0;  // bytes of text and data in the expanded subtree
        std::uint64_t keyCount = 0;  // a dictionary's first references are its keys
        std::uint64_t entries = 0;   // dictionary entries in the expanded subtree
    };
    enum : unsigned char { unseen, open, done };
    std::vector<unsigned char> state(objects, unseen);
    std::vector<std::uint64_t> nodes(objects, 0);
    std::vector<std::uint64_t> height(objects, 0);
    std::vector<std::uint64_t> payload(objects, 0);
    std::vector<std::uint64_t> entries(objects, 0);
    // UTF-16 texts holding U+0000: the parser asserts when such a key is read
    // back (its length no longer matches the C string), ending the program.
    std::vector<bool> unusableAsKey(objects, false);

    // Sets up a frame for one object: where its references are, if it has any.
    auto enter = [&](std::size_t object, Frame& frame) -> bool {
        frame = Frame{object};
        std::uint64_t offset = readBigEndian(bytes, table + object * offsetSize, offsetSize);
        if (offset < kHeader || offset >= table) return false;
        std::size_t at = static_cast<std::size_t>(offset);
        unsigned marker = static_cast<unsigned char>(bytes[at]);
        unsigned type = marker >> 4;
        const bool container = type == 0xA || type == 0xB || type == 0xC || type == 0xD;
        const bool text = type == 0x5 || type == 0x6;
        if (!container && !text && type != 0x4) return true;  // no children, no payload
        std::uint64_t count = marker & 0xF;
        ++at;
        if (count == 0xF) {
            if (at >= table) return false;
            unsigned intMarker = static_cast<unsigned char>(bytes[at]);
            if ((intMarker >> 4) != 0x1 || (intMarker & 0xF) > 3) return false;
            std::size_t width = std::size_t{1} << (intMarker & 0xF);
            if (at + 1 + width > table) return false;
            count = readBigEndian(bytes, at + 1, width);
            at += 1 + width;
        }
        if (!container) {
            const std::size_t unitSize = type == 0x6 ? 2 : 1;
            if (count > (table - at) / unitSize) return false;
            // UTF-16 comes back as UTF-8, up to three bytes per unit.
            frame.payload = type == 0x6 ? count * 3 : count;
            if (type == 0x6) {
                for (std::uint64_t unit = 0; unit < count; ++unit) {
                    if (readBigEndian(bytes, at + 2 * unit, 2) == 0) unusableAsKey[object] = true;
                }
            }
            return true;
        }
        std::uint64_t refs = type == 0xD ? count * 2 : count;
        if (type == 0xD && count > UINT64_MAX / 2) return false;
        if (refs > (table - at) / refSize) return false;
        frame.refsAt = at;
        frame.refCount = refs;
        frame.keyCount = type == 0xD ? count : 0;
        frame.entries = frame.keyCount;
        return frame.entries <= kMaxDictionaryEntries;
    };

    std::vector<Frame> stack;
    stack.emplace_back();
    if (!enter(static_cast<std::size_t>(top), stack.back())) return false;
    state[static_cast<std::size_t>(top)] = open;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.refCount) {
            std::uint64_t child = readBigEndian(bytes, frame.refsAt + frame.next * refSize, refSize);
            const bool isKey = frame.next < frame.keyCount;
            ++frame.next;
            if (child >= objectCount) return false;
            std::size_t c = static_cast<std::size_t>(child);
            if (state[c] == open) return false;  // a cycle, which the parser refuses too
            if (state[c] == done) {
                if (isKey && (unusableAsKey[c] || payload[c] > kMaxKeyBytes)) return false;
                frame.nodes += nodes[c];
                frame.height = std::max(frame.height, height[c]);
                frame.payload += payload[c];
                frame.entries += entries[c];
                if (frame.nodes > kMaxBinaryNodes || frame.payload > kMaxBinaryPayloadBytes ||
                    frame.entries > kMaxDictionaryEntries) {
                    return false;
                }
                continue;
            }
            if (stack.size() >= kMaxBinaryDepth) return false;
            Frame childFrame;
            if (!enter(c, childFrame)) return false;
            if (isKey && (unusableAsKey[c] || childFrame.payload > kMaxKeyBytes)) return false;
            state[c] = open;
            stack.push_back(childFrame);
            continue;
        }
        Frame finished = frame;
        stack.pop_back();
        state[finished.object] = done;
        nodes[finished.object] = finished.nodes;
        height[finished.object] = finished.height + 1;
        payload[finished.object] = finished.payload;
        entries[finished.object] = finished.entries;
        if (height[finished.object] > kMaxBinaryDepth) return false;
        if (finished.payload > kMaxBinaryPayloadBytes) return false;
        if (!stack.empty()) {
            Frame& parent = stack.back();
            parent.nodes += finished.nodes;
            parent.height = std::max(parent.height, finished.height + 1);
            parent.payload += finished.payload;
            parent.entries += finished.entries;
            if (parent.nodes > kMaxBinaryNodes || parent.payload > kMaxBinaryPayloadBytes ||
                parent.entries > kMaxDictionaryEntries) {
                return false;
            }
        }
    }
    return true;
}

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};

}  // namespace

std::optional<PropertyListDictionary> parsePropertyList(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxPropertyListBytes) return std::nullopt;
    const bool binary = bytes.substr(0, 8) == "bplist00";
    if (binary ? !binaryShapeIsSafe(bytes) : !xmlPropertyListWithinBounds(bytes, XmlPropertyListBounds{}))
        return std::nullopt;

    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    std::unique_ptr<void, PlistDeleter> root(parsed);
    if (parsed == nullptr || plist_get_node_type(parsed) != PLIST_DICT) return std::nullopt;

    PropertyListDictionary result;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(parsed, &iterator);
    if (iterator == nullptr) return std::nullopt;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(parsed, iterator, &key, &value);
        if (value == nullptr) {
            std::free(key);
            break;
        }
        std::string keyText = key != nullptr ? key : "";
        std::free(key);
        if (plist_get_node_type(value) == PLIST_STRING) {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            result.set(std::move(keyText), text != nullptr ? std::string(text, static_cast<std::size_t>(length))
                                                           : std::string());
        } else {
            result.set(std::move(keyText), std::nullopt);
        }
    }
    std::free(iterator);
    return result;
}

std::optional<PropertyListDictionary> readPropertyListFile(const std::filesystem::path& path) {
    auto bytes = readRegularFile(path, kMaxPropertyListBytes);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

}  // namespace orvane::platform
