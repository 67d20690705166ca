#include "core/models/preferences.hpp"

#include <algorithm>

#include "core/base/product_config.hpp"
#include "core/json/json_document.hpp"

namespace orvane {

const CatalogSourceConfig& CatalogSourceConfig::officialOrvane() {
    static const CatalogSourceConfig source{"com.orvane.official", "Orvane 官方源",
                                            std::string("https://") + config::kCatalogHost + "/catalog.json", true,
                                            true};
    return source;
}

// The values come from the struct's own initializers. Decode starts from this same object, so an
// absent key and a fresh set of preferences agree.
AppPreferences AppPreferences::defaults() { return AppPreferences{}; }

// Gives the idle minutes that apply to one tool, or nullopt when it should not be quit. The tool's
// own entry is looked up first and settles the matter, whatever the general switch says: an entry
// of 5 gives 5 even with idleAutoQuitEnabled off.
std::optional<std::int64_t> AppPreferences::effectiveIdleAutoQuitMinutes(const std::string& toolId) const {
    if (auto it = toolIdleAutoQuitMinutes.find(toolId); it != toolIdleAutoQuitMinutes.end()) {
        if (it->second >= 1) return it->second;
        // An entry below 1 turns auto-quit off for this tool instead of falling through to the
        // default: with a default of 30, an entry of 0 still gives nullopt.
        return std::nullopt;
    }
    // The default needs both the switch and a value of at least 1, so 0 or a negative number acts
    // as off.
    if (idleAutoQuitEnabled && idleAutoQuitDefaultMinutes >= 1) return idleAutoQuitDefaultMinutes;
    return std::nullopt;
}

std::size_t hashValue(const CatalogSourceConfig& v) {
    return hashFields(v.id, v.name, v.urlString, v.isEnabled, v.isBuiltIn, v.unknownMembers);
}

std::size_t hashValue(const AppPreferences& v) {
    return hashFields(v.schemaVersion, v.sources, v.developerModeEnabled, v.workspacePaths, v.maxBackupsPerTool,
                      v.preferUserApplications, v.enableGitHubReleaseFallback, v.toolChannels, v.pinnedToolIds,
                      v.autoCheckUpdates, v.checkIntervalHours, v.notifyOnUpdates, v.autoUpdateIdleTools,
                      v.lastNotifiedVersions, v.idleAutoQuitEnabled, v.idleAutoQuitDefaultMinutes,
                      v.toolIdleAutoQuitMinutes, v.metadata, v.unknownMembers);
}

namespace json {

namespace {

// Every member of `object` whose key is not one of `known`.
JSONObject unknownMembersOf(const Json& object, const Path& path, std::initializer_list<std::string_view> known) {
    JSONObject unknown;
    for (const auto& [key, member] : object.items()) {
        if (std::find(known.begin(), known.end(), key) != known.end()) continue;
        unknown.emplace(key, JsonCodec<JSONValue>::decode(member, path.child(key)));
    }
    return unknown;
}

// Set before the known keys, so a known key always holds the record's own value.
void setUnknownMembers(ObjectWriter& w, const JSONObject& unknownMembers) {
    for (const auto& [key, member] : unknownMembers) w.set(key, JsonCodec<JSONValue>::encode(member));
}

}  // namespace

CatalogSourceConfig JsonCodec<CatalogSourceConfig>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    CatalogSourceConfig source{r.string("id"), r.string("name"), r.string("urlString"), r.boolean("isEnabled"),
                               r.boolean("isBuiltIn")};
    source.unknownMembers = unknownMembersOf(value, path, {"id", "name", "urlString", "isEnabled", "isBuiltIn"});
    return source;
}

Json JsonCodec<CatalogSourceConfig>::encode(const CatalogSourceConfig& v) {
    ObjectWriter w;
    setUnknownMembers(w, v.unknownMembers);
    w.set("id", v.id);
    w.set("name", v.name);
    w.set("urlString", v.urlString);
    w.set("isEnabled", v.isEnabled);
    w.set("isBuiltIn", v.isBuiltIn);
    return w.take();
}

AppPreferences JsonCodec<AppPreferences>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    AppPreferences p = AppPreferences::defaults();
    // Keys in table order: the first bad one ends the read.
    auto take = [&](std::string_view key, auto& field, auto read) {
        if (auto v = r.optional(key, read)) field = std::move(*v);
    };
    take("schemaVersion", p.schemaVersion, readInt64);
    take("sources", p.sources, readArrayOf<CatalogSourceConfig>);
    take("developerModeEnabled", p.developerModeEnabled, readBool);
    take("workspacePaths", p.workspacePaths, readArrayOf<std::string>);
    take("maxBackupsPerTool", p.maxBackupsPerTool, readInt64);
    take("preferUserApplications", p.preferUserApplications, readBool);
    take("enableGitHubReleaseFallback", p.enableGitHubReleaseFallback, readBool);
    take("toolChannels", p.toolChannels, readMapOf<ReleaseChannel>);
    take("pinnedToolIds", p.pinnedToolIds, readArrayOf<std::string>);
    take("autoCheckUpdates", p.autoCheckUpdates, readBool);
    take("checkIntervalHours", p.checkIntervalHours, readInt64);
    take("notifyOnUpdates", p.notifyOnUpdates, readBool);
    take("autoUpdateIdleTools", p.autoUpdateIdleTools, readBool);
    take("lastNotifiedVersions", p.lastNotifiedVersions, readMapOf<std::string>);
    take("idleAutoQuitEnabled", p.idleAutoQuitEnabled, readBool);
    take("idleAutoQuitDefaultMinutes", p.idleAutoQuitDefaultMinutes, readInt64);
    take("toolIdleAutoQuitMinutes", p.toolIdleAutoQuitMinutes, readMapOf<std::int64_t>);
    take("metadata", p.metadata, readMapOf<JSONValue>);
    p.unknownMembers = unknownMembersOf(
        value, path,
        {"schemaVersion", "sources", "developerModeEnabled", "workspacePaths", "maxBackupsPerTool",
         "preferUserApplications", "enableGitHubReleaseFallback", "toolChannels", "pinnedToolIds", "autoCheckUpdates",
         "checkIntervalHours", "notifyOnUpdates", "autoUpdateIdleTools", "lastNotifiedVersions", "idleAutoQuitEnabled",
         "idleAutoQuitDefaultMinutes", "toolIdleAutoQuitMinutes", "metadata"});
    return p;
}

Json JsonCodec<AppPreferences>::encode(const AppPreferences& v) {
    ObjectWriter w;
    setUnknownMembers(w, v.unknownMembers);
    w.set("schemaVersion", v.schemaVersion);
    w.set("sources", encodeArray(v.sources));
    w.set("developerModeEnabled", v.developerModeEnabled);
    w.set("workspacePaths", encodeArray(v.workspacePaths));
    w.set("maxBackupsPerTool", v.maxBackupsPerTool);
    w.set("preferUserApplications", v.preferUserApplications);
    w.set("enableGitHubReleaseFallback", v.enableGitHubReleaseFallback);
    w.set("toolChannels", encodeMap(v.toolChannels));
    w.set("pinnedToolIds", encodeArray(v.pinnedToolIds));
    w.set("autoCheckUpdates", v.autoCheckUpdates);
    w.set("checkIntervalHours", v.checkIntervalHours);
    w.set("notifyOnUpdates", v.notifyOnUpdates);
    w.set("autoUpdateIdleTools", v.autoUpdateIdleTools);
    w.set("lastNotifiedVersions", encodeMap(v.lastNotifiedVersions));
    w.set("idleAutoQuitEnabled", v.idleAutoQuitEnabled);
    w.set("idleAutoQuitDefaultMinutes", v.idleAutoQuitDefaultMinutes);
    w.set("toolIdleAutoQuitMinutes", encodeMap(v.toolIdleAutoQuitMinutes));
    w.set("metadata", encodeMap(v.metadata));
    return w.take();
}

}  // namespace json
}  // namespace orvane
