#pragma once
// The persisted user settings ("preferences.json") and the catalog sources.
// The preferences are the one document read key by key: a missing or null key
// takes its default, a present key of the wrong type fails the whole read.
// Keys the record does not know (a newer version's, a user's own) are kept
// with their values and written back in the same object, so no save drops them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models/catalog_enums.hpp"
#include "core/models/json_value.hpp"

namespace orvane {

struct CatalogSourceConfig {
    std::string id;
    std::string name;
    std::string urlString;
    bool isEnabled = true;
    bool isBuiltIn = false;
    // The source object's keys other than the five, as read.
    JSONObject unknownMembers{};

    // The built-in official source; its address comes from the build configuration.
    static const CatalogSourceConfig& officialOrvane();

    friend bool operator==(const CatalogSourceConfig&, const CatalogSourceConfig&) = default;
};

struct AppPreferences {
    static constexpr std::int64_t currentSchemaVersion = 1;

    // Members start at their defaults, so a default-made record equals defaults().
    std::int64_t schemaVersion = currentSchemaVersion;
    std::vector<CatalogSourceConfig> sources{CatalogSourceConfig::officialOrvane()};
    bool developerModeEnabled = false;
    std::vector<std::string> workspacePaths;
    std::int64_t maxBackupsPerTool = 3;
    bool preferUserApplications = false;
    bool enableGitHubReleaseFallback = true;
    std::map<std::string, ReleaseChannel> toolChannels;
    std::vector<std::string> pinnedToolIds;
    bool autoCheckUpdates = true;
    std::int64_t checkIntervalHours = 2;
    bool notifyOnUpdates = true;
    bool autoUpdateIdleTools = false;
    std::map<std::string, std::string> lastNotifiedVersions;
    bool idleAutoQuitEnabled = false;
    std::int64_t idleAutoQuitDefaultMinutes = 30;
    std::map<std::string, std::int64_t> toolIdleAutoQuitMinutes;
    JSONObject metadata;
    // The top-level keys other than the 18, as read.
    JSONObject unknownMembers{};

    // Every key at its default; `sources` holds the official source alone.
    static AppPreferences defaults();

    // The idle limit in minutes that applies to `toolId` (matched exactly), or
    // none when idle auto-quit does not apply to it.
    std::optional<std::int64_t> effectiveIdleAutoQuitMinutes(const std::string& toolId) const;

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

std::size_t hashValue(const CatalogSourceConfig& v);
std::size_t hashValue(const AppPreferences& v);

namespace json {
template <>
struct JsonCodec<CatalogSourceConfig> {
    static CatalogSourceConfig decode(const Json& value, const Path& path);
    static Json encode(const CatalogSourceConfig& value);
};
template <>
struct JsonCodec<AppPreferences> {
    // The tolerant key-by-key reading; all 18 keys are always written, beside
    // the unknown members read.
    static AppPreferences decode(const Json& value, const Path& path);
    static Json encode(const AppPreferences& value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::CatalogSourceConfig);
ORVANE_STD_HASH(orvane::AppPreferences);
