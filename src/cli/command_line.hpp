#pragma once
// What one `orvane` command line asks for, decided before any refresh or
// network access: a command with its operands, or the usage error, unknown
// command or unknown subcommand that ends the run. Also the fixed texts of
// the frame (help and usage lines) and the refresh each command needs.
// Pure; no I/O.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/models/preferences.hpp"

namespace orvane::cli {

// Fixed usage lines, written to standard error without their line feed.
namespace usage {
inline constexpr std::string_view install = "用法：orvane install <tool-id>";
inline constexpr std::string_view update = "用法：orvane update [<tool-id>|--all]";
inline constexpr std::string_view rollback = "用法：orvane rollback <tool-id>";
inline constexpr std::string_view quit = "用法：orvane quit <tool-id | --all>";
inline constexpr std::string_view dev = "用法：orvane dev <scan [path] | build <tool-id>>";
inline constexpr std::string_view devBuild = "用法：orvane dev build <tool-id>";
inline constexpr std::string_view catalog = "用法：orvane catalog export [output.json]";
}  // namespace usage

inline constexpr std::string_view kUnknownCommandPrefix = "未知命令：";
inline constexpr std::string_view kUnknownSubcommandPrefix = "未知子命令：dev ";

// The 13 lines of the help text joined with line feeds, without a final one.
const std::string& helpText();

namespace command {
struct Help {};
struct Status {};
struct List {
    bool installed = false;
    bool updates = false;
    bool dev = false;
    bool remote = false;
};
struct Install {
    std::string toolId;
};
struct Update {
    std::optional<std::string> toolId;  // absent: update all
};
struct Rollback {
    std::string toolId;
};
struct Quit {
    std::string operand;  // a tool key; unused when `all`
    bool all = false;
    bool force = false;
};
struct DevScan {
    std::optional<std::string> root;  // absent: the configured workspace folders
};
struct DevBuild {
    std::string toolId;
};
struct CatalogExport {
    std::string outputPath;
};
// Ends the run with status 2 and the text on standard error.
struct UsageError {
    std::string_view text;
};
struct UnknownCommand {
    std::string argument;
};
struct UnknownSubcommand {
    std::string argument;
};
}  // namespace command

using Command = std::variant<command::Help, command::Status, command::List, command::Install, command::Update,
                             command::Rollback, command::Quit, command::DevScan, command::DevBuild,
                             command::CatalogExport, command::UsageError, command::UnknownCommand,
                             command::UnknownSubcommand>;

// `arguments` are the process arguments without the program path. Words are
// compared exactly (case-sensitive). An empty operand, or one that starts with
// "-" and is not an option of its command, is a usage error; an empty dev
// subcommand is an unknown one.
Command parseCommandLine(const std::vector<std::string>& arguments);

// The one refresh a command runs before its work.
struct RefreshPlan {
    bool developerModeEnabled = false;
    bool includeRemoteCatalogs = false;
};

// The refresh for `command` under the loaded preferences; none for help, dev
// scan and the error paths.
std::optional<RefreshPlan> refreshPlan(const Command& command, const AppPreferences& loaded);

}  // namespace orvane::cli
