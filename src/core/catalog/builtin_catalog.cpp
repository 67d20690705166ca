/*
 * Assembles the built-in catalog from constants: each tool function fills a manifest and passes
 * version, address, digest and size to stableRelease(), and makeOfficialSeed() gathers the
 * results. Page, repository and download addresses are derived from product_config.hpp, so a
 * change of host or account there moves them together. The catalog is returned by value and
 * nothing is cached, so a caller may move manifests out of it.
 */
#include "core/catalog/builtin_catalog.hpp"

#include <string>

#include "core/base/product_config.hpp"
#include "core/models/preferences.hpp"

namespace orvane {
namespace {

std::string makerPage(const std::string& path) { return std::string("https://") + config::kMakerHost + path; }

std::string repositoryOf(const std::string& tool) {
    return std::string(config::kCodeHostWebsite) + "/" + config::kMakerAccount + "/" + tool;
}

// The version is needed twice, in the "v" tag and in the caller's file name: "0.2.0" with
// "Pintra-0.2.0-arm64.dmg" ends in "/releases/download/v0.2.0/Pintra-0.2.0-arm64.dmg".
std::string diskImageURL(const std::string& tool, const std::string& file, const std::string& version) {
    return repositoryOf(tool) + "/releases/download/v" + version + "/" + file;
}

ReleaseChannelInfo stableRelease(std::string version, std::string downloadURL, std::string sha256,
                                 std::int64_t sizeBytes, std::string notes) {
    ReleaseChannelInfo release;
    release.version = std::move(version);
    release.minMacOS = "26.0";
    release.arch = {"arm64"};
    release.downloadURL = std::move(downloadURL);
    release.archiveType = ArchiveType::dmg;
    release.sha256 = std::move(sha256);
    release.sizeBytes = sizeBytes;
    release.releaseNotesMarkdown = std::move(notes);
    return release;
}

ToolManifest pintra() {
    ToolManifest tool;
    tool.id = "pintra";
    tool.bundleId = "app.pintra.mac";
    tool.name = {"Pintra画板", "Pintra"};
    tool.tagline = {"原生无限白板：手绘白板的随性笔触，加上图表工具的精准排布",
                    "A native infinite whiteboard: the hand-drawn feel of a sketch board with the precision of a "
                    "diagramming tool"};
    tool.category = ToolCategory::creative;
    tool.appBundleName = "Pintra.app";
    tool.homepage = makerPage("/pintra");
    tool.repository = repositoryOf("pintra");
    // The bare "orvane/pintra" form, which the catalog loader appends to its release API base.
    // While the manifest has a "stable" channel the loader makes no such request.
    tool.githubRepo = std::string(config::kMakerAccount) + "/pintra";
    tool.iconSymbol = "scribble.variable";
    tool.iconURL = makerPage("/pintra/icon.png");
    tool.license = "MIT";
    // Written without the dot. A later source that lists no extensions for this tool keeps these
    // when merged.
    tool.documentExtensions = {"pintra", config::kOutsideDrawingExtension};
    // Version field, file name and tag must change together with the digest and byte count, which
    // describe that one disk image.
    tool.channels.emplace(
        "stable", stableRelease("0.2.0", diskImageURL("pintra", "Pintra-0.2.0-arm64.dmg", "0.2.0"),
                                config::kPintraDiskImageSHA256, 5111361,
                                "- 内置 `pintra` CLI 命令行工具（打包于 Pintra.app/Contents/Helpers/pintra）\n"
                                "- 支持 AI 编程助手的 `pintra` 插件与 Agent Skill（打包于 "
                                "Pintra.app/Contents/Resources/agent-skill）\n"
                                "- 外部改图实时热重载画布，支持单步 ⌘Z 撤销"));
    return tool;
}

ToolManifest fennic() {
    ToolManifest tool;
    tool.id = "fennic";
    tool.bundleId = "app.fennic.mac";
    tool.name = {"Fennic", "Fennic"};
    tool.tagline = {"安装包 3 MB，扫一遍不到 2 秒，AI 逐项解释的极速 Mac 清理工具",
                    "A 3 MB Mac cleaner that scans in under two seconds, explains every item with AI, and lets the "
                    "Trash undo each cleanup"};
    tool.category = ToolCategory::utility;
    tool.appBundleName = "Fennic.app";
    tool.homepage = makerPage("/fennic");
    tool.repository = repositoryOf("fennic");
    tool.githubRepo = std::string(config::kMakerAccount) + "/fennic";
    tool.iconSymbol = "sparkles.rectangle.stack";
    tool.iconURL = makerPage("/fennic/icon.png");
    tool.license = "GPL-3.0";
    tool.channels.emplace("stable",
                          stableRelease("0.1.5", diskImageURL("fennic", "Fennic-0.1.5-arm64.dmg", "0.1.5"),
                                        config::kFennicDiskImageSHA256, 3381339,
                                        "- 极速扫描系统缓存、开发者垃圾、应用残留与大文件\n"
                                        "- 默认移入废纸篓可一键撤销，内置 `fennic` CLI"));
    return tool;
}

}  // namespace

ToolCatalog BuiltinCatalog::makeOfficialSeed() {
    ToolCatalog catalog;
    catalog.schemaVersion = 1;
    // Taken from the preferences' official source, so the two ids cannot drift apart.
    catalog.sourceId = CatalogSourceConfig::officialOrvane().id;
    catalog.name = "Orvane 官方公开目录";
    catalog.homepage = makerPage("/");
    catalog.updatedAt = currentTimestamp();
    // Bundle ids must differ beyond letter case: the loader keys manifests by the lowercased id,
    // and a duplicate here would replace the earlier tool.
    catalog.tools = {pintra(), fennic()};
    return catalog;
}

}  // namespace orvane
