/*
 * Picks a tool's release for a channel, and hashes and serialises the three nested catalog
 * records: catalog, tool, release. Each record has two separate descriptions of its JSON form, a
 * field table for reading from parser events and an encode method that builds a tree for writing.
 * Both must list the same keys, since an exported catalog is read back through the tables. The
 * hashes cover the members that the defaulted equality compares.
 */
#include "core/models/catalog.hpp"

#include "core/json/json_document.hpp"

namespace orvane {

// Looks up the channel's raw text first, then "stable". With only "stable" present, asking for
// beta returns the stable release; with only "beta" present, asking for stable returns null. The
// pointer refers into this manifest's own map, so it must not outlive the manifest or the removal
// of that entry.
const ReleaseChannelInfo* ToolManifest::release(ReleaseChannel channel) const {
    // The map has std::string keys and the default comparison, so find needs a real string built
    // from the view.
    if (auto it = channels.find(std::string(channel.rawValue())); it != channels.end()) return &it->second;
    if (auto it = channels.find("stable"); it != channels.end()) return &it->second;
    return nullptr;
}

std::size_t hashValue(const ReleaseChannelInfo& v) {
    return hashFields(v.version, v.build, v.minMacOS, v.arch, v.publishedAt, v.downloadURL,
                      v.archiveType, v.sha256, v.sizeBytes, v.releaseNotesMarkdown);
}

std::size_t hashValue(const ToolManifest& v) {
    return hashFields(v.id, v.bundleId, v.name, v.tagline, v.category, v.appBundleName, v.homepage, v.repository,
                      v.githubRepo, v.iconSymbol, v.iconURL, v.license, v.documentExtensions, v.requiredPermissions,
                      v.channels, v.metadata);
}

std::size_t hashValue(const ToolCatalog& v) {
    return hashFields(v.schemaVersion, v.sourceId, v.name, v.homepage, v.updatedAt, v.tools,
                      v.metadata);
}

namespace json {

const FieldTable<ReleaseChannelInfo>& StreamCodec<ReleaseChannelInfo>::fields() {
    using R = ReleaseChannelInfo;
    // A function-local static: the table is built once, on first use, and that initialisation is
    // thread-safe. Each row ties a key to a member pointer at compile time, so a renamed member
    // breaks the build, while a mistyped key does not.
    static const FieldTable<R> table{
        field<&R::version>("version"),
        field<&R::build>("build"),
        field<&R::minMacOS>("minMacOS"),
        field<&R::arch>("arch"),
        field<&R::publishedAt>("publishedAt"),
        field<&R::downloadURL>("downloadURL"),
        field<&R::archiveType>("archiveType"),
        field<&R::sha256>("sha256"),
        field<&R::sizeBytes>("sizeBytes"),
        field<&R::releaseNotesMarkdown>("releaseNotesMarkdown"),
    };
    return table;
}

Json JsonCodec<ReleaseChannelInfo>::encode(const ReleaseChannelInfo& v) {
    ObjectWriter w;
    w.set("version", v.version);
    w.set("build", v.build);
    w.set("minMacOS", v.minMacOS);
    // Lists go through encodeArray and enums through their own codec; plain and optional values
    // are handed to the writer as they are.
    w.set("arch", encodeArray(v.arch));
    w.set("publishedAt", v.publishedAt);
    w.set("downloadURL", v.downloadURL);
    w.set("archiveType", JsonCodec<ArchiveType>::encode(v.archiveType));
    w.set("sha256", v.sha256);
    w.set("sizeBytes", v.sizeBytes);
    w.set("releaseNotesMarkdown", v.releaseNotesMarkdown);
    return w.take();
}

const FieldTable<ToolManifest>& StreamCodec<ToolManifest>::fields() {
    using M = ToolManifest;
    static const FieldTable<M> table{
        field<&M::id>("id"),
        field<&M::bundleId>("bundleId"),
        field<&M::name>("name"),
        field<&M::tagline>("tagline"),
        field<&M::category>("category"),
        field<&M::appBundleName>("appBundleName"),
        field<&M::homepage>("homepage"),
        field<&M::repository>("repository"),
        field<&M::githubRepo>("githubRepo"),
        field<&M::iconSymbol>("iconSymbol"),
        field<&M::iconURL>("iconURL"),
        field<&M::license>("license"),
        field<&M::documentExtensions>("documentExtensions"),
        field<&M::requiredPermissions>("requiredPermissions"),
        field<&M::channels>("channels"),
        field<&M::metadata>("metadata"),
    };
    return table;
}

Json JsonCodec<ToolManifest>::encode(const ToolManifest& v) {
    ObjectWriter w;
    w.set("id", v.id);
    w.set("bundleId", v.bundleId);
    // Localised texts become nested objects, with one key per language.
    w.set("name", JsonCodec<LocalizedText>::encode(v.name));
    w.set("tagline", JsonCodec<LocalizedText>::encode(v.tagline));
    w.set("category", JsonCodec<ToolCategory>::encode(v.category));
    w.set("appBundleName", v.appBundleName);
    w.set("homepage", v.homepage);
    w.set("repository", v.repository);
    w.set("githubRepo", v.githubRepo);
    w.set("iconSymbol", v.iconSymbol);
    w.set("iconURL", v.iconURL);
    w.set("license", v.license);
    w.set("documentExtensions", encodeArray(v.documentExtensions));
    w.set("requiredPermissions", encodeArray(v.requiredPermissions));
    // Channels are keyed by text, not by the enum, so a key such as "nightly" is written too,
    // although release() can never select it.
    w.set("channels", encodeMap(v.channels));
    w.set("metadata", encodeMap(v.metadata));
    return w.take();
}

const FieldTable<ToolCatalog>& StreamCodec<ToolCatalog>::fields() {
    using C = ToolCatalog;
    // The tools row takes in whole manifests, whose channels in turn hold releases, so this table
    // sits at the top of the three.
    static const FieldTable<C> table{
        field<&C::schemaVersion>("schemaVersion"),
        field<&C::sourceId>("sourceId"),
        field<&C::name>("name"),
        field<&C::homepage>("homepage"),
        field<&C::updatedAt>("updatedAt"),
        field<&C::tools>("tools"),
        field<&C::metadata>("metadata"),
    };
    return table;
}

Json JsonCodec<ToolCatalog>::encode(const ToolCatalog& v) {
    ObjectWriter w;
    w.set("schemaVersion", v.schemaVersion);
    w.set("sourceId", v.sourceId);
    w.set("name", v.name);
    w.set("homepage", v.homepage);
    w.set("updatedAt", v.updatedAt);
    w.set("tools", encodeArray(v.tools));
    w.set("metadata", encodeMap(v.metadata));
    return w.take();
}

}  // namespace json
}  // namespace orvane
