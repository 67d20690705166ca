// Runs one engine action the CLI has no command for, as a program of its own
// (so tests can run it beside `orvane`): "clear-backups [<bundle id>]" or
// "uninstall <tool> [--purge]". Exit 0 when the action succeeded, 1 when it
// failed, 2 on a usage error.
#include <iostream>
#include <string>

#include "core/actions/tools_engine.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/http/curl_http_client.hpp"

int main(int argc, char** argv) {
    using namespace orvane;
    const std::string verb = argc > 1 ? argv[1] : "";
    const bool purge = argc == 4 && std::string(argv[3]) == "--purge";
    if (!(verb == "clear-backups" && argc <= 3) && !(verb == "uninstall" && (argc == 3 || purge))) {
        std::cerr << "usage: orvane_engine_driver clear-backups [<bundle id>] | uninstall <tool> [--purge]\n";
        return 2;
    }
    auto store = AtomicFileStore::makeDefault();
    if (!store) {
        std::cerr << store.error() << "\n";
        return 1;
    }
    ToolsEngine engine(std::move(*store), CatalogLoader(platform::sharedHttpClient()), AppScanner(), std::nullopt,
                       LocalWorkspaceEngine());
    const AppPreferences preferences = engine.loadPreferences();
    const RefreshSnapshot snapshot = engine.refresh(preferences, false, false);
    std::optional<std::string> operand;
    if (argc >= 3) operand = argv[2];
    const ToolAction action =
        verb == "uninstall" ? ToolAction::uninstall(*operand, purge) : ToolAction::clearBackups(operand);
    const ActionReceipt receipt = engine.execute(action, snapshot.tools, preferences, {});
    std::cout << receipt.message << "\n";
    return receipt.succeeded ? 0 : 1;
}
