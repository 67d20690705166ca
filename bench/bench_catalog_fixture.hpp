#pragma once
// The generated catalog the loader and document benchmarks share: manifests
// of one fixed shape, and a catalog file of them written just under a size
// cap, one manifest at a time, so that writing it never sets a peak.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json_document.hpp"
#include "core/models/catalog.hpp"

namespace orvane::bench {

inline ToolManifest benchManifest(int source, int index) {
    const std::string n = std::to_string(source) + "-" + std::to_string(index);
    ToolManifest m;
    m.id = "tool-" + n;
    m.bundleId = "com.example.Bench.Tool" + n;
    m.name = {"基准工具 " + n, "Bench Tool " + n};
    m.tagline = {"一款用于测量目录加载速度的示例工具", "A sample tool for measuring catalog loads"};
    m.category = ToolCategory::productivity;
    m.appBundleName = "Bench Tool " + n + ".app";
    m.homepage = "https://orvane.example/tools/" + n;
    m.repository = "https://code.orvane.example/bench/" + n;
    m.githubRepo = "bench/tool-" + n;
    m.iconSymbol = "hammer";
    m.license = "MIT";
    m.documentExtensions = {"bench"};
    ReleaseChannelInfo stable;
    stable.version = "1." + std::to_string(index % 10) + ".0";
    stable.minMacOS = "26.0";
    stable.arch = {"arm64"};
    stable.downloadURL = "https://code.orvane.example/bench/" + n + "/releases/download/v1.0.0/Tool-arm64.dmg";
    stable.archiveType = ArchiveType::dmg;
    stable.sha256 = std::string(64, 'a');
    stable.sizeBytes = 1000000 + index;
    stable.releaseNotesMarkdown = "- 修复若干问题\n- 提升启动速度";
    m.channels.emplace("stable", stable);
    ReleaseChannelInfo beta = stable;
    beta.version += "-beta.1";
    m.channels.emplace("beta", beta);
    return m;
}

// A manifest with only what a listed tool needs: many tools to the megabyte.
inline ToolManifest leanManifest(int index) {
    const std::string n = std::to_string(index);
    ToolManifest m;
    m.id = "t" + n;
    m.bundleId = "com.example.T" + n;
    m.name = {"工具" + n, "T" + n};
    m.appBundleName = "T" + n + ".app";
    return m;
}

enum class CatalogShape { full, lean };

// A catalog document of source 7's manifests (benchManifest), or of lean
// ones, as many as fit in `maxBytes`. Gives the number of tools.
inline int writeCatalogFile(const std::filesystem::path& path, std::size_t maxBytes,
                            CatalogShape shape = CatalogShape::full) {
    int tools = 0;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << R"({"schemaVersion":1,"sourceId":"big","name":"Big","updatedAt":"2025-04-01T12:00:00Z","metadata":{},"tools":[)";
    std::size_t written = 200;
    for (;; ++tools) {
        const std::string manifest =
            json::encodeDocument(shape == CatalogShape::full ? benchManifest(7, tools) : leanManifest(tools)).value();
        if (written + manifest.size() + 8 > maxBytes) break;
        if (tools > 0) out << ",";
        out << manifest;
        written += manifest.size() + 1;
    }
    out << "]}";
    return tools;
}

}  // namespace orvane::bench
