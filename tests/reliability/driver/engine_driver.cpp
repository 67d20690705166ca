// Runs one engine action the CLI has no command for, as a program of its own
// (so tests can run it beside `orvane`): "clear-backups [<bundle id>]".
// Exit 0 when the action succeeded, 1 when it failed, 2 on a usage error.
#include <iostream>
#include <string>

#include "core/actions/tools_engine.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/platform/http/curl_http_client.hpp"

int main(int argc, char** argv) {
    using namespace orvane;
    const std::string action = argc > 1 ? argv[1] : "";
    if (action != "clear-backups" || argc > 3) {
        std::cerr << "usage: orvane_engine_driver clear-backups [<bundle id>]\n";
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
    std::optional<std::string> bundleId;
    if (argc == 3) bundleId = argv[2];
    const ActionReceipt receipt =
        engine.execute(ToolAction::clearBackups(bundleId), snapshot.tools, preferences, {});
    std::cout << receipt.message << "\n";
    return receipt.succeeded ? 0 : 1;
}
