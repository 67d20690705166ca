/*
 * Builds catalog data in memory and turns it into the JSON text that a server or a file can
 * supply. A test puts releases into a manifest's channels and hands the manifests to
 * catalogDocument(), which wraps them with makeCatalog() and encodes the result; idsOf() reduces
 * loaded manifests to a list that is easy to compare.
 */
#pragma once
// Small builders for catalog tests: manifests, releases and documents, and a
// loader wired to an HTTPS loopback server that it trusts.

#include <memory>
#include <string>
#include <vector>

#include "core/catalog/catalog_loader.hpp"
#include "core/json/json_document.hpp"
#include "support/http/loopback_server.hpp"

namespace orvane::testing {

inline ReleaseChannelInfo makeRelease(std::string version, std::string url = "https://orvane.example/dl/tool.dmg") {
    ReleaseChannelInfo r;
    r.version = std::move(version);
    r.minMacOS = "26.0";
    r.arch = {"arm64"};
    r.downloadURL = std::move(url);
    r.archiveType = ArchiveType::dmg;
    return r;
}

inline ToolManifest makeManifest(std::string id, std::string bundleId, std::string nameZh = "", std::string nameEn = "") {
    ToolManifest m;
    m.id = std::move(id);
    m.bundleId = std::move(bundleId);
    // Reads m.id because the parameter was moved from above. An empty English name falls back to
    // the id: makeManifest("local", ...) is named {"", "local"}.
    m.name = {std::move(nameZh), nameEn.empty() ? m.id : std::move(nameEn)};
    m.tagline = {"一句话", "One line"};
    m.category = ToolCategory::utility;
    m.appBundleName = m.id + ".app";
    return m;
}

inline ToolCatalog makeCatalog(std::vector<ToolManifest> tools) {
    ToolCatalog c;
    c.sourceId = "test.source";
    c.name = "测试目录";
    c.updatedAt = Timestamp(std::chrono::seconds(1740816000));  // 2025-03-01T08:00:00Z
    c.tools = std::move(tools);
    return c;
}

inline std::string catalogDocument(std::vector<ToolManifest> tools) {
    auto text = json::encodeDocument(makeCatalog(std::move(tools)));
    // A failed encoding gives an empty string, which is not valid JSON, so the test sees it as a
    // load failure.
    return text ? *text : std::string();
}

inline std::vector<std::string> idsOf(const std::vector<ToolManifest>& manifests) {
    std::vector<std::string> ids;
    for (const auto& m : manifests) ids.push_back(m.id);
    return ids;
}

inline CatalogSourceConfig source(std::string name, std::string url, bool enabled = true) {
    // One text fills the first two fields, and the loader's warnings begin with it.
    return CatalogSourceConfig{name, name, std::move(url), enabled, false};
}

// An HTTPS loopback server and a loader that trusts it, with the release API
// under "/api".
struct LoaderFixture {
    // The declaration order matters: members are initialised from top to bottom, the client needs
    // server.caFile(), and the loader needs both the client and the server's address.
    LoopbackServer server{LoopbackServer::Scheme::https};
    std::shared_ptr<platform::HttpClient> client =
        std::make_shared<platform::CurlHttpClient>(platform::CurlHttpClient::Options{server.caFile()});
    CatalogLoader loader{client, server.url("/api")};
};

}  // namespace orvane::testing
