/*
 * Checks how words become commands and how commands become refresh plans, without running a
 * command. The tests pass the words after the program name to parseCommandLine and inspect which
 * alternative of the Command variant comes back and what it carries. Tables hold the usage errors
 * and the plans, so a new case is usually one more row. Where std::get is used, a wrong
 * alternative throws and fails that test. The last test needs no parsing and measures the layout
 * of helpText().
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "cli/terminal_text.hpp"

namespace orvane::cli {
namespace {

using Args = std::vector<std::string>;

// Any other alternative yields a marker that equals no usage text, so a wrong parse fails as a
// readable comparison instead of an exception.
std::string_view usageOf(const Command& c) {
    const auto* error = std::get_if<command::UsageError>(&c);
    return error ? error->text : std::string_view("<not a usage error>");
}

TEST(CommandLine, HelpForNothingAndItsThreeSpellingsOnly) {
    // No words at all also means help, and a word after "help" is ignored.
    for (const Args& args : {Args{}, Args{"help"}, Args{"-h"}, Args{"--help"}, Args{"help", "install"}}) {
        EXPECT_TRUE(std::holds_alternative<command::Help>(parseCommandLine(args))) << args.size();
    }
    // Commands are case-sensitive words.
    for (const char* word : {"HELP", "Status", "LIST", "-help", "", "Quit"}) {
        // An empty word is not the same as no words: it is an unknown command whose argument is
        // "". "-help" with a single dash is unknown too.
        const Command c = parseCommandLine({word});
        const auto* unknown = std::get_if<command::UnknownCommand>(&c);
        // ASSERT stops the test here, before the null pointer would be used below.
        ASSERT_NE(unknown, nullptr) << word;
        EXPECT_EQ(unknown->argument, word);
    }
}

TEST(CommandLine, MissingAndEmptyOperandsAreUsageErrors) {
    // "stop" reports the usage of quit, as its alias. "update" may stand alone, yet an empty
    // operand after it is an error. "dev build" has a usage text of its own, while a bad "dev
    // scan" operand gets the one of dev. "quit --force" fails because the flag does not count as
    // an operand, and "--ALL" because options are case-sensitive.
    const std::vector<std::pair<Args, std::string_view>> cases{
        {{"install"}, usage::install},
        {{"install", ""}, usage::install},
        {{"rollback"}, usage::rollback},
        {{"rollback", ""}, usage::rollback},
        {{"quit"}, usage::quit},
        {{"stop"}, usage::quit},
        {{"quit", ""}, usage::quit},
        {{"dev"}, usage::dev},
        {{"dev", "scan", ""}, usage::dev},
        {{"dev", "build"}, usage::devBuild},
        {{"dev", "build", ""}, usage::devBuild},
        {{"catalog"}, usage::catalog},
        {{"catalog", "import"}, usage::catalog},
        {{"catalog", "EXPORT"}, usage::catalog},
        {{"catalog", "export", ""}, usage::catalog},
        {{"update", ""}, usage::update},
        // Operands that look like options, other than the command's own.
        {{"install", "--help"}, usage::install},
        {{"install", "-"}, usage::install},
        {{"update", "--ALL"}, usage::update},
        {{"update", "-h"}, usage::update},
        {{"rollback", "--all"}, usage::rollback},
        {{"quit", "--help"}, usage::quit},
        {{"quit", "--force"}, usage::quit},
        {{"quit", "--force", "-x"}, usage::quit},
        {{"dev", "--help"}, usage::dev},
        {{"dev", "scan", "--all"}, usage::dev},
        {{"dev", "build", "--help"}, usage::devBuild},
        {{"catalog", "export", "--help"}, usage::catalog},
        {{"catalog", "--help"}, usage::catalog},
    };
    for (const auto& [args, expected] : cases) {
        // The message reads args[0], so every row needs at least one word.
        EXPECT_EQ(usageOf(parseCommandLine(args)), expected) << args[0] << " " << args.size();
    }
    // The table compares against the constants themselves and would not notice a change in their
    // wording; these literals do.
    EXPECT_EQ(usage::install, "用法：orvane install <tool-id>");
    EXPECT_EQ(usage::quit, "用法：orvane quit <tool-id | --all>");
    EXPECT_EQ(usage::dev, "用法：orvane dev <scan [path] | build <tool-id>>");
}

// An unknown word after "dev", even an empty one, is kept for the message. That differs from "dev"
// alone and from "dev --help", which are usage errors, and from "catalog EXPORT", which is one as
// well.
TEST(CommandLine, UnknownDevSubcommandKeepsTheWord) {
    for (const char* word : {"Scan", ""}) {
        const Command c = parseCommandLine({"dev", word});
        const auto* unknown = std::get_if<command::UnknownSubcommand>(&c);
        ASSERT_NE(unknown, nullptr) << word;
        EXPECT_EQ(unknown->argument, word);
    }
}

TEST(CommandLine, OperandsAndFlags) {
    // Flags add up in any number. The stray "x" and the wrongly cased "--Dev" are passed over
    // without an error, so dev stays false.
    auto list = std::get<command::List>(parseCommandLine({"list", "x", "--updates", "--remote", "--Dev"}));
    EXPECT_FALSE(list.installed);
    EXPECT_TRUE(list.updates);
    EXPECT_FALSE(list.dev);
    EXPECT_TRUE(list.remote);

    // The id keeps its capital letter, and the word after it is dropped.
    EXPECT_EQ(std::get<command::Install>(parseCommandLine({"install", "Paint", "extra"})).toolId, "Paint");
    // No operand and "--all" parse alike: both leave toolId empty.
    EXPECT_FALSE(std::get<command::Update>(parseCommandLine({"update"})).toolId);
    EXPECT_FALSE(std::get<command::Update>(parseCommandLine({"update", "--all"})).toolId);
    EXPECT_EQ(std::get<command::Rollback>(parseCommandLine({"rollback", "paint"})).toolId, "paint");

    // "--force" counts anywhere; "--all" only as the operand.
    auto quit = std::get<command::Quit>(parseCommandLine({"stop", "paint", "x", "--force"}));
    // The first word that is not "--force" becomes the operand; "x" after it is ignored.
    EXPECT_EQ(quit.operand, "paint");
    EXPECT_FALSE(quit.all);
    EXPECT_TRUE(quit.force);
    auto all = std::get<command::Quit>(parseCommandLine({"quit", "--all", "--force"}));
    EXPECT_TRUE(all.all);
    // "--force" may also stand before the operand.
    auto forcedFirst = std::get<command::Quit>(parseCommandLine({"quit", "--force", "paint"}));
    // The flag is skipped in the search for the operand, so "paint" is found in second place.
    EXPECT_EQ(forcedFirst.operand, "paint");
    EXPECT_FALSE(forcedFirst.all);
    EXPECT_TRUE(forcedFirst.force);
    EXPECT_TRUE(std::get<command::Quit>(parseCommandLine({"stop", "--force", "--all"})).all);
    // After an operand, "--all" has no effect, so the command stays limited to "paint".
    EXPECT_FALSE(std::get<command::Quit>(parseCommandLine({"quit", "paint", "--all"})).all);

    EXPECT_FALSE(std::get<command::DevScan>(parseCommandLine({"dev", "scan"})).root);
    // The parser passes "~" on as typed and does not expand it.
    EXPECT_EQ(std::get<command::DevScan>(parseCommandLine({"dev", "scan", "~/src"})).root, "~/src");
    EXPECT_EQ(std::get<command::DevBuild>(parseCommandLine({"dev", "build", "paint"})).toolId, "paint");
    // Unlike the root of a scan, which stays empty when left out, the output path has a default.
    EXPECT_EQ(std::get<command::CatalogExport>(parseCommandLine({"catalog", "export"})).outputPath, "catalog.json");
    EXPECT_EQ(std::get<command::CatalogExport>(parseCommandLine({"catalog", "export", "out/c.json"})).outputPath,
              "out/c.json");
}

TEST(CommandLine, RefreshPlanPerCommand) {
    // Three settings: nothing set, developer mode on, and workspace paths given while developer
    // mode is left alone.
    AppPreferences plain;
    AppPreferences devMode;
    devMode.developerModeEnabled = true;
    AppPreferences withRoots;
    withRoots.workspacePaths = {"~/src"};

    struct Case {
        Args args;
        // Points at the locals above, which have to outlive the table.
        const AppPreferences* preferences;
        std::optional<RefreshPlan> expected;
    };
    // The first flag of a plan is developer mode, the second remote catalogs; nullopt means no
    // refresh, as for help, errors and "dev scan". Some commands expect the developer flag even
    // with plain preferences: status, "list --dev", "dev build" and "catalog export". Workspace
    // paths alone turn it on for list, {true, false}, but not for "update x", {false, true}.
    const std::vector<Case> cases{
        {{}, &devMode, std::nullopt},
        {{"install"}, &plain, std::nullopt},
        {{"dev", "scan"}, &devMode, std::nullopt},
        {{"nope"}, &plain, std::nullopt},
        {{"status"}, &plain, RefreshPlan{true, false}},
        {{"list"}, &plain, RefreshPlan{false, false}},
        {{"list", "--remote"}, &plain, RefreshPlan{false, true}},
        {{"list", "--dev"}, &plain, RefreshPlan{true, false}},
        {{"list"}, &devMode, RefreshPlan{true, false}},
        {{"list"}, &withRoots, RefreshPlan{true, false}},
        {{"install", "x"}, &plain, RefreshPlan{false, true}},
        {{"install", "x"}, &devMode, RefreshPlan{true, true}},
        {{"update"}, &plain, RefreshPlan{false, true}},
        {{"update", "x"}, &withRoots, RefreshPlan{false, true}},
        {{"rollback", "x"}, &devMode, RefreshPlan{true, false}},
        {{"quit", "x"}, &plain, RefreshPlan{false, false}},
        {{"dev", "build", "x"}, &plain, RefreshPlan{true, false}},
        {{"catalog", "export"}, &plain, RefreshPlan{true, false}},
    };
    for (const Case& c : cases) {
        const auto plan = refreshPlan(parseCommandLine(c.args), *c.preferences);
        std::string name = c.args.empty() ? "(none)" : c.args[0];
        // Once both sides agree on having a plan, the skip below also ensures that `expected`
        // holds a value when it is read.
        ASSERT_EQ(plan.has_value(), c.expected.has_value()) << name;
        if (!plan) continue;
        EXPECT_EQ(plan->developerModeEnabled, c.expected->developerModeEnabled) << name;
        EXPECT_EQ(plan->includeRemoteCatalogs, c.expected->includeRemoteCatalogs) << name;
    }
}

// The columns of the help text: descriptions start at the 40th character, the
// quit line's at the 41st, and the list line's stands alone on the next line.
TEST(CommandLine, HelpTextColumns) {
    std::vector<std::string> lines;
    std::stringstream stream(helpText());
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 13u);
    // getline drops a final newline without adding a line, so the count above would not reveal
    // one.
    EXPECT_NE(helpText().back(), '\n');
    EXPECT_EQ(lines[0], "Orvane Tools CLI (`orvane`)");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "用法：");
    EXPECT_EQ(lines[4], "  orvane list [--installed|--updates|--dev|--remote]");
    // Thirty-nine spaces put the text at index 39, the same column as the descriptions that share
    // a line with their command.
    EXPECT_EQ(lines[5], std::string(39, ' ') + "列出纳管的全部工具");
    for (std::size_t i = 3; i < lines.size(); ++i) {
        // These two belong together, the list command and its description, and were compared whole
        // above.
        if (i == 4 || i == 5) continue;
        const std::string& line = lines[i];
        ASSERT_EQ(line.rfind("  orvane ", 0), 0u) << line;
        // This line's command part runs up to index 38. The separating space takes index 39, which
        // pushes the description to 40.
        const bool quitLine = i == 9;
        const std::size_t descriptionAt = quitLine ? 40 : 39;  // ASCII before it: bytes are characters
        // Guards the indexing below against a line that is too short.
        ASSERT_GT(line.size(), descriptionAt) << line;
        EXPECT_EQ(line[descriptionAt - 1], ' ') << line;
        EXPECT_NE(line[descriptionAt], ' ') << line;
        if (quitLine) {
            EXPECT_EQ(line[38], ']') << line;
        }
    }
    // Here the command part is 37 characters long, and two spaces bring the description to index
    // 39.
    EXPECT_EQ(lines[12], "  orvane catalog export [output.json]  导出可发布至 orvane.example 的 catalog.json");
}

}  // namespace
}  // namespace orvane::cli
