#include "app/app/hub_engine.hpp"

#include <system_error>

namespace orvane::app {

Expected<void, std::string> ToolsHubEngine::savePreferences(const AppPreferences& preferences) const {
    auto saved = engine_.savePreferences(preferences);
    if (!saved) return unexpected(saved.error().description());
    return {};
}

bool ToolsHubEngine::preferencesFileExists() const {
    std::error_code error;
    // The link itself is examined, so a dangling symlink counts as existing. So does a path that
    // cannot be checked, since only a definite not_found gives false.
    return std::filesystem::symlink_status(engine_.store().preferencesURL(), error).type() !=
           std::filesystem::file_type::not_found;
}

std::optional<std::string> ToolsHubEngine::preferencesProblem() const {
    // The same read the command-line tool warns from.
    auto read = engine_.store().readJSON<AppPreferences>(engine_.store().preferencesURL());
    if (read) return std::nullopt;
    return read.error().description();
}

Expected<void, std::string> ToolsHubEngine::exportCatalogJSON(const std::vector<ManagedTool>& tools,
                                                              const std::filesystem::path& to) const {
    auto written = engine_.exportCatalogJSON(tools, to);
    if (!written) return unexpected(written.error().description());
    return {};
}

}  // namespace orvane::app
