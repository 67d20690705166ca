#include "core/platform/codesign/code_resources_seal.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

#include "core/platform/property_list.hpp"

namespace orvane::platform {

namespace {

// The parser recurses once per nesting level: a seal is four levels deep, so
// anything far deeper is refused before parsing. Comments and character data
// sections could hide container tags from the count, and seals have neither.
constexpr int kMaxXmlDepth = 32;

// A seal lists every file of the bundle twice (files, files2) with a small
// dictionary each, so its entries are many more than an Info.plist's; what
// bounds the parser's work is counting it. A real seal of 100,000 files costs
// about 20 million, one of the largest accepted size (about 250,000 files)
// about 120 million; colliding keys cost the square of their number, and at
// this limit add a second or so to the parse of a seal of the largest size
// (itself a few seconds). A key is a path below the bundle.
constexpr XmlPropertyListBounds kSealBounds{
    .maxContainers = std::numeric_limits<std::size_t>::max(),
    .maxKeys = std::numeric_limits<std::size_t>::max(),
    .maxKeyBytes = 4096,
    .maxParserWork = 160'000'000,
};

bool xmlShapeIsSafe(std::string_view bytes) {
    if (bytes.find("<!--") != std::string_view::npos || bytes.find("<![CDATA[") != std::string_view::npos ||
        bytes.find("<!ENTITY") != std::string_view::npos) {
        return false;
    }
    int depth = 0;
    for (std::size_t at = bytes.find('<'); at != std::string_view::npos; at = bytes.find('<', at + 1)) {
        std::string_view rest = bytes.substr(at + 1);
        bool opens = rest.substr(0, 5) == "array" || rest.substr(0, 4) == "dict";
        bool closes = rest.substr(0, 6) == "/array" || rest.substr(0, 5) == "/dict";
        if (opens) {
            std::size_t end = rest.find('>');
            if (end != std::string_view::npos && end > 0 && rest[end - 1] == '/') continue;  // <dict/>
            if (++depth > kMaxXmlDepth) return false;
        } else if (closes) {
            --depth;
        }
    }
    return true;
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

std::optional<std::string> dataValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_DATA) return std::nullopt;
    char* data = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &data, &length);
    std::string value(data != nullptr ? data : "", data != nullptr ? length : 0);
    std::free(data);
    return value;
}

// Read with its length: libplist asserts when a copy's C string is shorter.
std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

bool safeRelativePath(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

Expected<CodeResourcesSeal, std::string> parseCodeResourcesSeal(std::string_view bytes) {
    if (bytes.size() > kMaxSealBytes) return unexpected(std::string("resource seal too large"));
    if (bytes.substr(0, 8) == "bplist00") return unexpected(std::string("resource seal is not an XML property list"));
    // XML allows no NUL anywhere, and the parser would keep one inside a text.
    if (bytes.find('\0') != std::string_view::npos) return unexpected(std::string("resource seal holds a NUL byte"));
    if (!xmlShapeIsSafe(bytes)) return unexpected(std::string("resource seal nested too deeply"));
    if (!xmlPropertyListWithinBounds(bytes, kSealBounds)) {
        return unexpected(std::string("resource seal holds keys that would take the parser too long (colliding keys)"));
    }
    plist_t raw = nullptr;
    plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
    std::unique_ptr<void, PlistFree> root(raw);
    if (!root || plist_get_node_type(raw) != PLIST_DICT) return unexpected(std::string("resource seal does not parse"));
    plist_t files2 = plist_dict_get_item(raw, "files2");
    if (files2 == nullptr || plist_get_node_type(files2) != PLIST_DICT) {
        return unexpected(std::string("resource envelope is obsolete (no files2)"));
    }
    CodeResourcesSeal seal;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(files2, &iter);
    std::unique_ptr<void, decltype(&std::free)> iterGuard(iter, std::free);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(files2, iter, &key, &value);
        if (key == nullptr) break;
        std::string path(key);
        std::free(key);
        if (!safeRelativePath(path)) return unexpected("resource seal names an unsafe path: " + path);
        SealEntry entry;
        if (plist_get_node_type(value) == PLIST_DATA) {
            entry.hash2 = dataValue(value);
        } else if (plist_get_node_type(value) == PLIST_DICT) {
            if (plist_t hash2 = plist_dict_get_item(value, "hash2")) {
                entry.hash2 = dataValue(hash2);
                if (!entry.hash2) return unexpected("resource seal entry has a malformed hash: " + path);
            }
            if (plist_t link = plist_dict_get_item(value, "symlink")) {
                entry.symlinkTarget = stringValue(link);
                if (!entry.symlinkTarget || entry.symlinkTarget->find('\0') != std::string::npos) {
                    return unexpected("resource seal entry has a malformed link: " + path);
                }
            }
            if (plist_t cdhash = plist_dict_get_item(value, "cdhash")) {
                entry.cdhash = dataValue(cdhash);
                if (!entry.cdhash) return unexpected("resource seal entry has a malformed cdhash: " + path);
            }
            if (plist_t optional = plist_dict_get_item(value, "optional")) {
                if (plist_get_node_type(optional) != PLIST_BOOLEAN) {
                    return unexpected("resource seal entry has a malformed flag: " + path);
                }
                uint8_t flag = 0;
                plist_get_bool_val(optional, &flag);
                entry.optional = flag != 0;
            }
        } else {
            return unexpected("resource seal entry is malformed: " + path);
        }
        const int kinds = int(entry.hash2.has_value()) + int(entry.symlinkTarget.has_value()) +
                          int(entry.cdhash.has_value() && !entry.hash2);
        if (kinds != 1) return unexpected("resource seal entry has no SHA-256 hash: " + path);
        if (entry.hash2 && entry.hash2->size() != 32) return unexpected("resource seal entry has a malformed hash: " + path);
        if (entry.cdhash && entry.cdhash->size() != 20) {
            return unexpected("resource seal entry has a malformed cdhash: " + path);
        }
        seal.files.emplace(std::move(path), std::move(entry));
    }
    return seal;
}

}  // namespace orvane::platform
