/*
 * Builds catalog, installed-app, project and snapshot records in memory from a few arguments,
 * deriving the remaining names and paths from the ids. Nothing is created on disk, so the paths
 * are only text unless a caller makes them real. Each function stores its moved arguments first
 * and then derives from the record's own fields, since a moved-from parameter can no longer be
 * relied on.
 */
#pragma once
// Small records for tests and benchmarks of the tool list: manifests,
// installed apps, local projects and snapshots with only the fields that
// matter set.

#include <optional>
#include <string>

#include "core/models/backup_index.hpp"
#include "core/models/catalog.hpp"
#include "core/models/installed_app_record.hpp"
#include "core/models/workspace_project.hpp"

namespace orvane::testing {

// A manifest with one stable release of `version` (none when empty).
inline ToolManifest makeManifest(std::string id, std::string bundleId, std::string nameZh,
                                 std::string version = "1.0.0", std::string nameEn = {}) {
    ToolManifest manifest;
    manifest.id = std::move(id);
    manifest.bundleId = std::move(bundleId);
    // Without an English name the id stands in, so id "demo" gives the bundle name "demo.app".
    manifest.name = LocalizedText{std::move(nameZh), nameEn.empty() ? manifest.id : std::move(nameEn)};
    manifest.appBundleName = manifest.name.en + ".app";
    // An empty version adds no channel at all, rather than a release with a blank version.
    if (!version.empty()) {
        ReleaseChannelInfo release;
        release.version = std::move(version);
        release.minMacOS = "14.0";
        release.arch = {"arm64"};
        release.downloadURL = "https://downloads.example/" + manifest.id + ".zip";
        release.archiveType = ArchiveType::zip;
        manifest.channels.emplace("stable", std::move(release));
    }
    return manifest;
}

inline InstalledAppRecord makeInstalled(std::string bundleId, std::string version = "1.0.0",
                                        std::filesystem::path bundleURL = {}) {
    InstalledAppRecord app;
    app.bundleId = std::move(bundleId);
    app.version = std::move(version);
    // With no path given, bundle id "com.test.demo" yields "/Applications/com.test.demo.app", and
    // the bundle name below becomes "com.test.demo.app".
    app.bundleURL = bundleURL.empty() ? std::filesystem::path("/Applications") / (app.bundleId + ".app") : bundleURL;
    app.appBundleName = app.bundleURL.filename().string();
    app.displayNameEn = app.bundleId;
    return app;
}

inline LocalWorkspaceProject makeProject(std::string id, std::optional<std::string> bundleId,
                                         std::string rootPath = {}) {
    LocalWorkspaceProject project;
    project.id = std::move(id);
    project.bundleId = std::move(bundleId);
    // Id "demo" without a root gives "/work/projects/demo", folder name "demo" and script
    // "/work/projects/demo/scripts/build-app.sh".
    project.rootPath = rootPath.empty() ? "/work/projects/" + project.id : std::move(rootPath);
    // A root path ending in a slash would give an empty folder name, because filename() returns
    // what follows the last separator.
    project.folderName = std::filesystem::path(project.rootPath).filename().string();
    project.displayNameEn = project.id;
    project.buildScriptPath = project.rootPath + "/scripts/build-app.sh";
    return project;
}

inline RollbackSnapshot makeSnapshot(std::string id, std::string bundleId, std::string version = "0.9.0") {
    RollbackSnapshot snapshot;
    snapshot.id = std::move(id);
    snapshot.bundleId = std::move(bundleId);
    snapshot.appBundleName = snapshot.bundleId + ".app";
    snapshot.version = std::move(version);
    // The backup path depends on the id alone, so snapshots sharing an id also share a path,
    // whatever their version.
    snapshot.backupPath = "/tmp/Backups/" + snapshot.id;
    snapshot.sourceLabel = "test";
    snapshot.sizeBytes = 10;
    return snapshot;
}

}  // namespace orvane::testing
