#pragma once
// Links of the app's own URL scheme ("orvane-tools://open/<tool>", ...) as
// commands. Parsing only: acting on a command is the desktop app's business.
//
// A link is untrusted input. parse() is pure and bounded: links longer than
// kMaxLength, links that are not well-formed RFC 3986 text, and links whose
// percent-decoded parts are not valid UTF-8 or hold U+0000, and links whose
// id or source app (trimmed) holds a control character, give no command.
// An id is only ever a key to look up in the tool list; nothing in a link is
// used as a path or a command line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

struct DeepLinkCommand {
    struct OpenTool {
        std::string id;
        friend bool operator==(const OpenTool&, const OpenTool&) = default;
    };
    struct UpdateTool {
        std::string id;
        friend bool operator==(const UpdateTool&, const UpdateTool&) = default;
    };
    struct InstallTool {
        std::string id;
        friend bool operator==(const InstallTool&, const InstallTool&) = default;
    };
    struct Discover {
        std::optional<std::string> fromApp;
        friend bool operator==(const Discover&, const Discover&) = default;
    };
    struct UpdateAll {
        friend bool operator==(const UpdateAll&, const UpdateAll&) = default;
    };
    struct Running {
        friend bool operator==(const Running&, const Running&) = default;
    };
    using Value = std::variant<OpenTool, UpdateTool, InstallTool, Discover, UpdateAll, Running>;

    static constexpr std::string_view scheme = "orvane-tools";
    static constexpr std::size_t kMaxLength = 8192;

    Value value;

    static DeepLinkCommand openTool(std::string id) { return {OpenTool{std::move(id)}}; }
    static DeepLinkCommand updateTool(std::string id) { return {UpdateTool{std::move(id)}}; }
    static DeepLinkCommand installTool(std::string id) { return {InstallTool{std::move(id)}}; }
    static DeepLinkCommand discover(std::optional<std::string> fromApp) { return {Discover{std::move(fromApp)}}; }
    static DeepLinkCommand updateAll() { return {UpdateAll{}}; }
    static DeepLinkCommand running() { return {Running{}}; }

    // The command of a link, or none when the link is not one of this
    // system's or names no known command. Ids keep the link's letter case.
    static std::optional<DeepLinkCommand> parse(std::string_view url);

    template <class Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    friend bool operator==(const DeepLinkCommand&, const DeepLinkCommand&) = default;
};

}  // namespace orvane
