/*
 * Turns a link into a command in stages, each relying on the checks before it. parse() first
 * checks length, scheme, characters and percent escapes on the raw text; split() then cuts at the
 * delimiters and decodes the pieces only afterwards, so an escaped "&" stays part of a value. The
 * id comes from the first "tool" query item if that has a value, otherwise from the path, and the
 * host selects the command. A failure at any stage gives no command.
 */
#include "core/actions/deep_link_command.hpp"

#include <vector>

#include "core/text/utf8.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The characters RFC 3986 allows in a URI reference: unreserved, reserved and "%".
bool isURICharacter(char c) {
    return isAlpha(c) || isDigit(c) || std::string_view("-._~:/?#[]@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

// Expects a character that isHex() accepts; for others the last line would return a meaningless
// number. For 'c' the result is 12.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Percent-decodes; none when the result is not UTF-8 text free of U+0000.
// (Escapes were checked to be well-formed before.)
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // "%2F" gives 2 * 16 + 15 = 47, the byte of "/". The two characters ahead are read
            // without a bounds check: parse() has verified every escape, and split() cuts only at
            // delimiters, never inside one.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    // Checked on the whole result, because one character may be spread over several escapes, as in
    // "%C3%A9".
    if (out.find('\0') != std::string::npos || !text::isValidUTF8(out)) return std::nullopt;
    return out;
}

struct QueryItem {
    std::string name;
    // Absent for "tool" without an equals sign, but an empty string for "tool=". parse() treats
    // the two differently.
    std::optional<std::string> value;
};

// Everything here is already percent-decoded, and the host is lower-cased too. Items keep the
// order of the link, duplicates included.
struct Components {
    std::string host;
    std::string path;
    std::vector<QueryItem> items;
};

// Splits a URI with a known scheme (RFC 3986, no base). The text has already
// been checked for its characters and escapes.
std::optional<Components> split(std::string_view rest) {
    Components parts;
    // The fragment goes first, since a "?" after "#" belongs to the fragment and must not start a
    // query.
    std::size_t fragment = rest.find('#');
    if (fragment != std::string_view::npos) {
        if (rest.find('#', fragment + 1) != std::string_view::npos) return std::nullopt;
        rest = rest.substr(0, fragment);
    }
    std::optional<std::string_view> query;
    if (std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    std::string_view path = rest;
    // For "//open/notes" the authority is "open" and the path "/notes". Without the two slashes
    // the host stays empty and all that is left counts as path.
    if (rest.substr(0, 2) == "//") {
        std::string_view authority = rest.substr(2);
        std::size_t slash = authority.find('/');
        path = slash == std::string_view::npos ? std::string_view{} : authority.substr(slash);
        authority = authority.substr(0, slash);
        // User information before the last "@" is dropped and plays no part in the command.
        if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
        std::string_view host = authority;
        std::string_view port;
        // Colons inside brackets belong to the host, so a port is looked for only after the
        // closing bracket.
        if (!authority.empty() && authority.front() == '[') {
            std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
        }
        // The port is checked for digits and then discarded; an empty one, as in "open:", passes.
        for (char c : port) {
            if (!isDigit(c)) return std::nullopt;
        }
        // The search comes first, so front() is read only when the host is not empty.
        if (host.find_first_of("[]") != std::string_view::npos && host.front() != '[') return std::nullopt;
        auto decodedHost = percentDecoded(host);
        if (!decodedHost) return std::nullopt;
        parts.host = text::lowercased(*decodedHost);
    } else if (rest.find_first_of("[]") != std::string_view::npos) {
        return std::nullopt;
    }
    auto decodedPath = percentDecoded(path);
    if (!decodedPath) return std::nullopt;
    parts.path = std::move(*decodedPath);
    if (query) {
        std::string_view remaining = *query;
        // Runs at least once, so an empty query still yields one item with an empty name. "a=1&&b"
        // yields three items, the middle one nameless.
        while (true) {
            std::size_t amp = remaining.find('&');
            std::string_view item = remaining.substr(0, amp);
            QueryItem parsed;
            // Only the first equals sign separates: "tool=a=b" has the value "a=b".
            std::size_t equals = item.find('=');
            auto name = percentDecoded(item.substr(0, equals));
            if (!name) return std::nullopt;
            parsed.name = std::move(*name);
            if (equals != std::string_view::npos) {
                auto value = percentDecoded(item.substr(equals + 1));
                if (!value) return std::nullopt;
                parsed.value = std::move(*value);
            }
            parts.items.push_back(std::move(parsed));
            if (amp == std::string_view::npos) break;
            remaining = remaining.substr(amp + 1);
        }
    }
    return parts;
}

// The first item of that (lower-cased) name: none without a value, else its
// value trimmed. Later items of the name are never read.
std::optional<std::string> itemValue(const std::vector<QueryItem>& items, std::string_view name) {
    for (const auto& item : items) {
        if (text::lowercased(item.name) != name) continue;
        if (!item.value) return std::nullopt;
        return text::trimmed(*item.value);
    }
    return std::nullopt;
}

// C0 controls, DEL and C1 controls (U+0080 to U+009F) in valid UTF-8.
bool hasControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return true;
        // U+0085 is stored as C2 85. In valid UTF-8 the byte after C2 is at least 0x80, so only
        // the upper bound needs a test.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

// Slashes go first and surrounding whitespace second: "/ notes /" becomes "notes". Slashes inside
// stay, so "/a/b/" becomes "a/b".
std::string trimmedPath(const std::string& path) {
    std::size_t first = path.find_first_not_of('/');
    if (first == std::string::npos) return {};
    std::size_t last = path.find_last_not_of('/');
    return text::trimmed(std::string_view(path).substr(first, last - first + 1));
}

}  // namespace

std::optional<DeepLinkCommand> DeepLinkCommand::parse(std::string_view url) {
    if (url.size() > kMaxLength) return std::nullopt;
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(url.front())) return std::nullopt;
    for (char c : url.substr(0, colon)) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    if (text::lowercased(url.substr(0, colon)) != scheme) return std::nullopt;

    std::string_view rest = url.substr(colon + 1);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (!isURICharacter(rest[i])) return std::nullopt;
        // The bounds test must come first, since it protects the two reads after it and rejects an
        // escape cut off at the end.
        if (rest[i] == '%' && (i + 2 >= rest.size() || !isHex(rest[i + 1]) || !isHex(rest[i + 2]))) {
            return std::nullopt;
        }
    }
    auto parts = split(rest);
    if (!parts) return std::nullopt;

    std::optional<std::string> id = itemValue(parts->items, "tool");
    bool hasToolItem = false;
    for (const auto& item : parts->items) {
        if (text::lowercased(item.name) == "tool") {
            hasToolItem = item.value.has_value();
            break;
        }
    }
    // "//open/notes?tool" falls back to the path and opens "notes", while "//open/notes?tool=" has
    // an empty value, which suppresses the path and leaves no id.
    if (!hasToolItem) {
        std::string path = trimmedPath(parts->path);
        if (!path.empty()) id = std::move(path);
    }
    const bool named = id && !id->empty();
    // An id or source app is shown and logged: a command whose id or source
    // app still holds a line break or a terminal control after trimming is
    // no command.
    if (named && hasControlCharacter(*id)) id.reset();
    // `named` was computed before the reset, so this tells an id that was rejected from one that
    // was never given.
    const bool refused = named && !id;
    // A missing "from" still gives a discover command; one with a control character gives none.
    auto discoverCommand = [&]() -> std::optional<DeepLinkCommand> {
        std::optional<std::string> from = itemValue(parts->items, "from");
        if (from && hasControlCharacter(*from)) return std::nullopt;
        return discover(std::move(from));
    };

    const std::string& host = parts->host;
    const bool takesId = host == "open" || host == "tool" || host == "show" || host == "update" || host == "install";
    // This must precede the lines below: after a rejected id `named` is still true, and they would
    // dereference an empty optional. Hosts that take no id ignore a rejected one.
    if (takesId && refused) return std::nullopt;
    if (host == "open" || host == "tool" || host == "show") return named ? openTool(*id) : discoverCommand();
    // Without an id, an update link covers all tools, whereas open and install links lead to
    // discover.
    if (host == "update") return named ? updateTool(*id) : updateAll();
    if (host == "update-all" || host == "updateall") return updateAll();
    if (host == "install") return named ? installTool(*id) : discoverCommand();
    if (host == "running") return running();
    if (host == "discover" || host == "all" || host.empty()) return discoverCommand();
    return std::nullopt;
}

}  // namespace orvane
