#include "cli/orvane_cli.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "cli/listing.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/http/curl_http_client.hpp"
#include "core/platform/main_queue.hpp"
#include "core/platform/process/linux_workspace.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane::cli {

namespace {

// Merges several lambdas into one visitor for std::visit; the guide below it deduces the types. A
// lambda naming the exact command type wins over a generic `const auto&` one, so the generic ones
// catch just what is left. A newly added command type therefore compiles without a case of its own
// and lands there.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Help, usage errors and unknown commands: the paths that need no refresh.
std::optional<ExitStatus> runWithoutEngine(const Command& command, Output& output) {
    return std::visit(Overloaded{
                          [&](const command::Help&) -> std::optional<ExitStatus> {
                              output.text(helpText());
                              return ExitStatus::success;
                          },
                          [&](const command::UsageError& error) -> std::optional<ExitStatus> {
                              output.errorLine(error.text);
                              return ExitStatus::usage;
                          },
                          [&](const command::UnknownCommand& unknown) -> std::optional<ExitStatus> {
                              output.errorLine(std::string(kUnknownCommandPrefix) + unknown.argument);
                              output.text(helpText());
                              return ExitStatus::usage;
                          },
                          [&](const command::UnknownSubcommand& unknown) -> std::optional<ExitStatus> {
                              output.errorLine(std::string(kUnknownSubcommandPrefix) + unknown.argument);
                              return ExitStatus::usage;
                          },
                          [](const auto&) -> std::optional<ExitStatus> { return std::nullopt; },
                      },
                      command);
}

// The preferences file exists but cannot be read or decoded: the run goes on
// with the defaults, and says so, since the user's own sources are not used.
std::optional<std::string> preferencesWarning(const AtomicFileStore& store) {
    // Reads the file just to learn whether it decodes and drops the value; the preferences used
    // for the run come from the engine's own load afterwards.
    auto read = store.readJSON<AppPreferences>(store.preferencesURL());
    if (read) return std::nullopt;
    return "警告：偏好设置文件无法使用，本次按默认设置运行（文件未作改动）：" + read.error().description();
}

// The one receipt whose line breaks are its own: a failed build and the tail of its log.
bool isBuildFailureReport(const ActionReceipt& receipt) {
    // Stops before the exit code, which varies. This must match the start of the message the
    // engine writes: if that wording changes, the report is printed through line() like any other
    // receipt. A shorter message is no problem, as substr clips to its length.
    static constexpr std::string_view kBuildFailed = "本地构建失败（退出码 ";
    return receipt.actionName == "devBuild" && !receipt.succeeded &&
           std::string_view(receipt.message).substr(0, kBuildFailed.size()) == kBuildFailed;
}

// The shared libcurl client, made on the first request: a command that fetches
// nothing neither loads nor initialises libcurl (see lazy/lazy_library.hpp).
class FirstUseHttpClient final : public platform::HttpClient {
public:
    Expected<platform::HttpResponseHead, platform::HttpError> stream(
        const platform::HttpRequest& request, const platform::HttpStreamHandler& handler) override {
        return platform::sharedHttpClient()->stream(request, handler);
    }
};

// The engine the desktop app builds, with the installer it would make for
// itself ("/Applications" and the home folder's), both on the client above.
ToolsEngine makeEngine(AtomicFileStore store) {
    const auto http = std::make_shared<FirstUseHttpClient>();
    ToolsEnginePlatform enginePlatform;
    enginePlatform.workspace = std::make_shared<platform::LinuxWorkspace>();
    InstallerPlatform installerPlatform;
    installerPlatform.httpClient = http;
    installerPlatform.workspace = enginePlatform.workspace;
    AtomicInstaller installer(store, "/Applications", std::nullopt, std::move(installerPlatform));
    return ToolsEngine(std::move(store), CatalogLoader(http), AppScanner(), std::move(installer),
                       LocalWorkspaceEngine(), std::move(enginePlatform));
}

}  // namespace

const ManagedTool* findToolToQuit(const std::string& operand, const std::vector<ManagedTool>& tools) {
    // Both sides are lowercased, so "FOO" finds the id "foo". The order of `tools` decides between
    // matches: an earlier tool with a fitting name wins over a later one with a fitting id. The
    // result points into `tools`, and null means no match.
    const std::string key = text::lowercased(operand);
    for (const ManagedTool& tool : tools) {
        if (text::lowercased(tool.id) == key || text::lowercased(tool.displayNameEn()) == key ||
            text::lowercased(tool.displayNameZh()) == key) {
            return &tool;
        }
    }
    return nullptr;
}

int OrvaneCLI::main(const std::vector<std::string>& arguments) {
    // Declared outside the try block so that the handler can still print through it and the exit
    // code can still ask about its state.
    Output output;
    ExitStatus status = ExitStatus::failure;
    try {
        const Command command = parseCommandLine(arguments);
        // Set-up comes first for every command, as the desktop app does it;
        // only the commands that work on the tools need it to have succeeded.
        auto store = AtomicFileStore::makeDefault();
        // Stays empty when the default store cannot be made, which is what the engine check
        // further down tests.
        std::optional<ToolsEngine> engine;
        AppPreferences loaded;
        if (store) {
            if (auto warning = preferencesWarning(*store)) output.errorLine(*warning);
            // Moves the store's contents out, so `store` is not used again on this path;
            // store.error() is read just when there was no store to move.
            engine.emplace(makeEngine(std::move(*store)));
            loaded = engine->loadPreferences();
        }
        // Asked before the engine is checked, so help and usage errors keep their own text and
        // status when the store failed.
        if (auto early = runWithoutEngine(command, output)) {
            status = *early;
        } else if (!engine) {
            output.errorLine(store.error());
            status = ExitStatus::failure;
        } else {
            status = OrvaneCLI(*engine, output).run(command, loaded);
        }
        // A relaunch's reopen and similar follow-ups are still due.
        platform::sharedLoopMainQueue()->runUntilIdle();
    } catch (const std::exception& error) {
        output.errorLine(error.what());
        status = ExitStatus::failure;
    }
    // The output state is read last, after the command and its follow-ups have printed, so that a
    // write that failed anywhere on the way can still affect the exit code.
    return exitCode(withOutputState(status, output.standardOutputFailed()));
}

ExitStatus OrvaneCLI::run(const Command& command, const AppPreferences& loaded) const {
    // Repeated for callers that come here without main(); after main() has asked, this yields
    // nothing.
    if (auto early = runWithoutEngine(command, output_)) return *early;
    // Needs no snapshot, so it returns before the refresh and uses the preferences as loaded.
    if (const auto* scan = std::get_if<command::DevScan>(&command)) return devScan(*scan, loaded);

    const std::optional<RefreshPlan> plan = refreshPlan(command, loaded);
    if (!plan) return ExitStatus::usage;  // every other command has a plan
    // A copy, because the plan's developer mode applies to this run alone; the refresh and the
    // command after it must see the same setting.
    AppPreferences runPreferences = loaded;
    runPreferences.developerModeEnabled = plan->developerModeEnabled;
    const RefreshSnapshot snapshot = engine_.refresh(runPreferences, plan->includeRemoteCatalogs, true);
    // Catalog warnings are not printed, but a list that memory did not allow
    // must not pass for an empty one.
    if (std::find(snapshot.warnings.begin(), snapshot.warnings.end(), ToolsEngine::kRefreshOutOfMemoryWarning) !=
        snapshot.warnings.end()) {
        output_.errorLine(ToolsEngine::kRefreshOutOfMemoryWarning);
        return ExitStatus::failure;
    }
    return runWithSnapshot(command, runPreferences, snapshot);
}

ExitStatus OrvaneCLI::runWithSnapshot(const Command& command, const AppPreferences& runPreferences,
                                      const RefreshSnapshot& snapshot) const {
    return std::visit(
        Overloaded{
            [&](const command::Status&) {
                output_.lines(statusLines(snapshot));
                return ExitStatus::success;
            },
            [&](const command::List& list) {
                std::vector<std::string> lines;
                for (const ManagedTool* tool :
                     filterTools(snapshot.tools, ListFilter{list.installed, list.updates, list.dev})) {
                    lines.push_back(listLine(*tool));
                }
                output_.lines(lines);
                return ExitStatus::success;
            },
            [&](const command::Install& install) {
                return execute(ToolAction::install(install.toolId), snapshot, runPreferences);
            },
            [&](const command::Update& update) {
                return execute(update.toolId ? ToolAction::update(*update.toolId) : ToolAction::updateAll(), snapshot,
                               runPreferences);
            },
            [&](const command::Rollback& rollback) {
                return execute(ToolAction::rollback(rollback.toolId), snapshot, runPreferences);
            },
            [&](const command::DevBuild& build) {
                return execute(ToolAction::devBuildAndInstall(build.toolId), snapshot, runPreferences);
            },
            [&](const command::Quit& quitCommand) { return quit(quitCommand, snapshot); },
            [&](const command::CatalogExport& exportCommand) { return exportCatalog(exportCommand, snapshot); },
            [](const auto&) { return ExitStatus::usage; },  // handled before the refresh
        },
        command);
}

ExitStatus OrvaneCLI::execute(const ToolAction& action, const RefreshSnapshot& snapshot,
                              const AppPreferences& runPreferences) const {
    Output& output = output_;
    const ActionReceipt receipt = engine_.execute(
        action, snapshot.tools, runPreferences, [&output](const ToolTaskProgress& report) { output.progress(report); });
    if (isBuildFailureReport(receipt)) {
        output_.multiLineMessage(receipt.message);
    } else {
        output_.line(receipt.message);
    }
    return receipt.succeeded ? ExitStatus::success : ExitStatus::failure;
}

ExitStatus OrvaneCLI::quit(const command::Quit& command, const RefreshSnapshot& snapshot) const {
    // With `all` set, the operand and the force flag are not looked at, and closing 0 tools still
    // counts as success.
    if (command.all) {
        const int count = engine_.terminateAllRunning(snapshot.tools);
        output_.line("已关闭 " + std::to_string(count) + " 款运行中的工具");
        return ExitStatus::success;
    }
    const ManagedTool* tool = findToolToQuit(command.operand, snapshot.tools);
    if (tool == nullptr) {
        output_.errorLine("未找到工具：" + command.operand);
        return ExitStatus::failure;
    }
    // A tool that was not running is reported but is no failure; just an operand that matches no
    // tool gives a failing status.
    if (engine_.terminateTool(*tool, command.force)) {
        output_.line("已发送关闭指令：" + tool->displayNameZh());
    } else {
        output_.line(tool->displayNameZh() + " 当前未运行");
    }
    return ExitStatus::success;
}

ExitStatus OrvaneCLI::exportCatalog(const command::CatalogExport& command, const RefreshSnapshot& snapshot) const {
    std::filesystem::path target(command.outputPath);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(target, ec);
    if (!ec) target = std::move(absolute);
    auto written = engine_.exportCatalogJSON(snapshot.tools, target);
    if (!written) {
        output_.errorLine("导出失败：" + written.error().description());
        return ExitStatus::failure;
    }
    output_.line("已导出 " + std::to_string(snapshot.tools.size()) + " 款工具清单至 " + target.string());
    return ExitStatus::success;
}

ExitStatus OrvaneCLI::devScan(const command::DevScan& command, const AppPreferences& loaded) const {
    const std::vector<std::string> roots =
        command.root ? std::vector<std::string>{*command.root} : loaded.workspacePaths;
    output_.lines(devScanLines(engine_.workspaceEngine().scanWorkspaces(roots)));
    return ExitStatus::success;
}

}  // namespace orvane::cli
