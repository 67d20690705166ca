#include "core/models/catalog.hpp"

#include "core/json/json_document.hpp"

namespace orvane {

const ReleaseChannelInfo* ToolManifest::release(ReleaseChannel channel) const {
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

ReleaseChannelInfo JsonCodec<ReleaseChannelInfo>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    ReleaseChannelInfo out;
    out.version = r.string("version");
    out.build = r.optionalString("build");
    out.minMacOS = r.string("minMacOS");
    out.arch = r.required("arch", readArrayOf<std::string>);
    out.publishedAt = r.optionalDate("publishedAt");
    out.downloadURL = r.string("downloadURL");
    out.archiveType = r.required("archiveType", JsonCodec<ArchiveType>::decode);
    out.sha256 = r.optionalString("sha256");
    out.sizeBytes = r.optionalInt64("sizeBytes");
    out.releaseNotesMarkdown = r.optionalString("releaseNotesMarkdown");
    return out;
}

Json JsonCodec<ReleaseChannelInfo>::encode(const ReleaseChannelInfo& v) {
    ObjectWriter w;
    w.set("version", v.version);
    w.set("build", v.build);
    w.set("minMacOS", v.minMacOS);
    w.set("arch", encodeArray(v.arch));
    w.set("publishedAt", v.publishedAt);
    w.set("downloadURL", v.downloadURL);
    w.set("archiveType", JsonCodec<ArchiveType>::encode(v.archiveType));
    w.set("sha256", v.sha256);
    w.set("sizeBytes", v.sizeBytes);
    w.set("releaseNotesMarkdown", v.releaseNotesMarkdown);
    return w.take();
}

ToolManifest JsonCodec<ToolManifest>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    ToolManifest out;
    out.id = r.string("id");
    out.bundleId = r.string("bundleId");
    out.name = r.required("name", JsonCodec<LocalizedText>::decode);
    out.tagline = r.required("tagline", JsonCodec<LocalizedText>::decode);
    out.category = r.required("category", JsonCodec<ToolCategory>::decode);
    out.appBundleName = r.string("appBundleName");
    out.homepage = r.optionalString("homepage");
    out.repository = r.optionalString("repository");
    out.githubRepo = r.optionalString("githubRepo");
    out.iconSymbol = r.optionalString("iconSymbol");
    out.iconURL = r.optionalString("iconURL");
    out.license = r.optionalString("license");
    out.documentExtensions = r.required("documentExtensions", readArrayOf<std::string>);
    out.requiredPermissions = r.required("requiredPermissions", readArrayOf<std::string>);
    out.channels = r.required("channels", readMapOf<ReleaseChannelInfo>);
    out.metadata = r.required("metadata", readMapOf<JSONValue>);
    return out;
}

Json JsonCodec<ToolManifest>::encode(const ToolManifest& v) {
    ObjectWriter w;
    w.set("id", v.id);
    w.set("bundleId", v.bundleId);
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
    w.set("channels", encodeMap(v.channels));
    w.set("metadata", encodeMap(v.metadata));
    return w.take();
}

ToolCatalog JsonCodec<ToolCatalog>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    ToolCatalog out;
    out.schemaVersion = r.int64("schemaVersion");
    out.sourceId = r.string("sourceId");
    out.name = r.string("name");
    out.homepage = r.optionalString("homepage");
    out.updatedAt = r.date("updatedAt");
    out.tools = r.required("tools", readArrayOf<ToolManifest>);
    out.metadata = r.required("metadata", readMapOf<JSONValue>);
    return out;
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
