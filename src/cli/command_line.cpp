/*
 * Turns the argument words into one Command value and derives from that value the refresh to run
 * first. parseCommandLine picks the branch by the first word and hands dev and catalog to their
 * own parsers, while the commands with a required operand share withOperand. Mistakes come back as
 * ordinary variant alternatives, so nothing is printed or thrown for them here. refreshPlan then
 * takes the parsed command together with the loaded preferences, so parsing has to come first.
 */
#include "cli/command_line.hpp"

#include <algorithm>

#include "core/base/product_config.hpp"

namespace orvane::cli {

namespace {

// Matches whole words at any position, so flags may stand in any order, and words that match no
// flag go unnoticed.
bool contains(const std::vector<std::string>& arguments, std::string_view flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

// The argument at `index` when there is one; an empty one counts as given.
const std::string* argumentAt(const std::vector<std::string>& arguments, std::size_t index) {
    // The pointer refers into the vector and holds only while that vector is alive and unchanged.
    return index < arguments.size() ? &arguments[index] : nullptr;
}

// No command takes an operand that starts with "-" unless it is one of its own
// options, so "install --help" is a mistake to point out, never a tool id.
bool looksLikeOption(const std::string& argument) { return !argument.empty() && argument.front() == '-'; }

// A required operand: missing, empty or option-like is the usage error.
template <class Make>
Command withOperand(const std::vector<std::string>& arguments, std::size_t index, std::string_view usageText,
                    Make make) {
    // The error keeps a view of usageText rather than a copy, so callers must pass text with
    // static lifetime, as the usage constants are.
    const std::string* operand = argumentAt(arguments, index);
    if (operand == nullptr || operand->empty() || looksLikeOption(*operand)) return command::UsageError{usageText};
    return make(*operand);
}

Command parseDev(const std::vector<std::string>& arguments) {
    const std::string* sub = argumentAt(arguments, 1);
    // An empty word does not look like an option, so it passes this test and ends as an unknown
    // subcommand.
    if (sub == nullptr || looksLikeOption(*sub)) return command::UsageError{usage::dev};
    if (*sub == "scan") {
        const std::string* root = argumentAt(arguments, 2);
        // Only a missing path selects the configured folders; an empty one is rejected below, so
        // an unset shell variable in quotes does not widen the scan.
        if (root == nullptr) return command::DevScan{};
        if (root->empty() || looksLikeOption(*root)) return command::UsageError{usage::dev};
        return command::DevScan{*root};
    }
    if (*sub == "build") {
        return withOperand(arguments, 2, usage::devBuild,
                           [](const std::string& id) { return command::DevBuild{id}; });
    }
    return command::UnknownSubcommand{*sub};
}

Command parseCatalog(const std::vector<std::string>& arguments) {
    const std::string* sub = argumentAt(arguments, 1);
    if (sub == nullptr || *sub != "export") return command::UsageError{usage::catalog};
    const std::string* output = argumentAt(arguments, 2);
    // Without an operand the export goes to this relative name, which resolves against the current
    // directory.
    if (output == nullptr) return command::CatalogExport{"catalog.json"};
    if (output->empty() || looksLikeOption(*output)) return command::UsageError{usage::catalog};
    return command::CatalogExport{*output};
}

std::string makeHelpText() {
    std::string text;
    text += "Orvane Tools CLI (`orvane`)\n";
    text += "\n";
    text += "用法：\n";
    text += "  orvane status                        查看已安装工具、本地源码仓与备份概况\n";
    text += "  orvane list [--installed|--updates|--dev|--remote]\n";
    text += "                                       列出纳管的全部工具\n";
    text += "  orvane install <tool-id>             从软件源安全下载并原子安装工具\n";
    text += "  orvane update [<tool-id>|--all]      更新单个或全部工具\n";
    text += "  orvane rollback <tool-id>            1 秒原子回滚到上一个备份版本\n";
    text += "  orvane quit <tool-id|--all> [--force] 关闭单个或全部运行中的工具\n";
    text += "  orvane dev scan [workspace-path]     扫描本地 SwiftPM 工具项目\n";
    text += "  orvane dev build <tool-id>           编译签名本地项目并原地原子替换安装\n";
    text += "  orvane catalog export [output.json]  导出可发布至 ";
    text += config::kMakerHost;
    // The last line gets no line feed, as the header promises.
    text += " 的 catalog.json";
    return text;
}

}  // namespace

const std::string& helpText() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid.
    static const std::string text = makeHelpText();
    return text;
}

Command parseCommandLine(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return command::Help{};
    const std::string& name = arguments[0];
    if (name == "help" || name == "-h" || name == "--help") return command::Help{};
    if (name == "status") return command::Status{};
    if (name == "list") {
        return command::List{contains(arguments, "--installed"), contains(arguments, "--updates"),
                             contains(arguments, "--dev"), contains(arguments, "--remote")};
    }
    if (name == "install") {
        return withOperand(arguments, 1, usage::install,
                           [](const std::string& id) { return command::Install{id}; });
    }
    if (name == "update") {
        const std::string* operand = argumentAt(arguments, 1);
        // No operand and "--all" both leave toolId absent, which means every tool; an empty
        // operand must not, so the next line refuses it.
        if (operand == nullptr || *operand == "--all") return command::Update{};
        if (operand->empty() || looksLikeOption(*operand)) return command::UsageError{usage::update};
        return command::Update{*operand};
    }
    if (name == "rollback") {
        return withOperand(arguments, 1, usage::rollback,
                           [](const std::string& id) { return command::Rollback{id}; });
    }
    if (name == "quit" || name == "stop") {
        const bool force = contains(arguments, "--force");
        // "--force" may come before the operand as well as after it.
        std::size_t index = 1;
        while (index < arguments.size() && arguments[index] == "--force") ++index;
        // For "quit --force app" index is 2 and the operand is "app"; for "quit --force" it is
        // also 2, past the end, which gives the usage error.
        const std::string* operand = argumentAt(arguments, index);
        // Tested before withOperand, which would refuse "--all" because of its leading dash.
        if (operand != nullptr && *operand == "--all") return command::Quit{*operand, true, force};
        return withOperand(arguments, index, usage::quit,
                           [&](const std::string& id) { return command::Quit{id, false, force}; });
    }
    if (name == "dev") return parseDev(arguments);
    if (name == "catalog") return parseCatalog(arguments);
    return command::UnknownCommand{name};
}

std::optional<RefreshPlan> refreshPlan(const Command& command, const AppPreferences& loaded) {
    const bool asLoaded = loaded.developerModeEnabled;
    return std::visit(
        [&](const auto& c) -> std::optional<RefreshPlan> {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::Status>) {
                return RefreshPlan{true, false};
            } else if constexpr (std::is_same_v<C, command::List>) {
                // One saved workspace folder is enough to turn developer mode on for this refresh,
                // even with the preference off and no "--dev"; remote catalogs are read only on
                // "--remote".
                return RefreshPlan{asLoaded || c.dev || !loaded.workspacePaths.empty(), c.remote};
            } else if constexpr (std::is_same_v<C, command::Install> || std::is_same_v<C, command::Update>) {
                // Both need the remote catalogs to know what can be downloaded, so these are
                // included regardless of flags.
                return RefreshPlan{asLoaded, true};
            } else if constexpr (std::is_same_v<C, command::Rollback> || std::is_same_v<C, command::Quit>) {
                return RefreshPlan{asLoaded, false};
            } else if constexpr (std::is_same_v<C, command::DevBuild> || std::is_same_v<C, command::CatalogExport>) {
                // Developer mode is forced on here whatever the preference says, for this refresh
                // only; the loaded preferences are not changed.
                return RefreshPlan{true, false};
            } else {
                // A command type added to the variant without its own branch also lands here,
                // compiles without complaint and gets no refresh.
                return std::nullopt;
            }
        },
        command);
}

}  // namespace orvane::cli
