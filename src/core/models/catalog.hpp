#pragma once
// The catalog document ("catalog.json"): one source's tools with their releases
// per channel. The same form is read from every source and written by export.
// Reading is strict: one bad value anywhere rejects the whole document.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models/catalog_enums.hpp"
#include "core/models/json_value.hpp"
#include "core/text/iso8601.hpp"

namespace orvane {

struct ReleaseChannelInfo {
    std::string version;
    std::optional<std::string> build;
    std::string minMacOS;
    std::vector<std::string> arch;
    std::optional<Timestamp> publishedAt;
    std::string downloadURL;  // empty: cannot be installed from a remote source
    ArchiveType archiveType = ArchiveType::dmg;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> sizeBytes;
    std::optional<std::string> releaseNotesMarkdown;

    friend bool operator==(const ReleaseChannelInfo&, const ReleaseChannelInfo&) = default;
};

struct ToolManifest {
    std::string id;
    std::string bundleId;
    LocalizedText name;
    LocalizedText tagline;
    ToolCategory category = ToolCategory::utility;
    std::string appBundleName;
    std::optional<std::string> homepage;
    std::optional<std::string> repository;
    std::optional<std::string> githubRepo;
    std::optional<std::string> iconSymbol;
    std::optional<std::string> iconURL;
    std::optional<std::string> license;
    std::vector<std::string> documentExtensions;
    std::vector<std::string> requiredPermissions;
    std::map<std::string, ReleaseChannelInfo> channels;  // keyed by channel raw value; other keys carried
    JSONObject metadata;

    // The release of `channel`, else the stable one, else none.
    const ReleaseChannelInfo* release(ReleaseChannel channel) const;

    friend bool operator==(const ToolManifest&, const ToolManifest&) = default;
};

struct ToolCatalog {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::string sourceId;
    std::string name;
    std::optional<std::string> homepage;
    Timestamp updatedAt{};
    std::vector<ToolManifest> tools;  // publisher's order
    JSONObject metadata;

    friend bool operator==(const ToolCatalog&, const ToolCatalog&) = default;
};

std::size_t hashValue(const ReleaseChannelInfo& v);
std::size_t hashValue(const ToolManifest& v);
std::size_t hashValue(const ToolCatalog& v);

namespace json {
// Written through the tree writer, read straight from the parser's events.
template <>
struct JsonCodec<ReleaseChannelInfo> {
    static Json encode(const ReleaseChannelInfo& value);
};
template <>
struct JsonCodec<ToolManifest> {
    static Json encode(const ToolManifest& value);
};
template <>
struct JsonCodec<ToolCatalog> {
    static Json encode(const ToolCatalog& value);
};
template <>
struct StreamCodec<ReleaseChannelInfo> : RecordCodec<ReleaseChannelInfo> {
    static const FieldTable<ReleaseChannelInfo>& fields();
};
template <>
struct StreamCodec<ToolManifest> : RecordCodec<ToolManifest> {
    static const FieldTable<ToolManifest>& fields();
};
template <>
struct StreamCodec<ToolCatalog> : RecordCodec<ToolCatalog> {
    static const FieldTable<ToolCatalog>& fields();
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::ReleaseChannelInfo);
ORVANE_STD_HASH(orvane::ToolManifest);
ORVANE_STD_HASH(orvane::ToolCatalog);
