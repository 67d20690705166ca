/*
 * Makes tool values by starting from a base, either a catalog entry or a local project alone, and
 * adding parts to it. The functions that add a part take the tool by value and return the changed
 * copy, so calls can be nested. They copy the id, bundle id or display name at the time of the
 * call, so the base must be complete first.
 */
#pragma once
// Small builders for ManagedTool values in the states the popover tells apart.

#include <string>

#include "core/models/managed_tool.hpp"

namespace orvane::app::testing {

// The result is not installed. Its one release sits in the "stable" channel, and without
// downloadable that release has no download URL.
inline ManagedTool catalogTool(const std::string& id, const std::string& zh, const std::string& en,
                               const std::string& version = "1.0.0", bool downloadable = true) {
    ManagedTool tool;
    tool.id = id;
    tool.bundleId = "com.example." + id;
    ToolManifest manifest;
    manifest.id = id;
    manifest.bundleId = tool.bundleId;
    manifest.name = {zh, en};
    manifest.tagline = {zh + "的简介", en + " tagline"};
    manifest.appBundleName = en + ".app";
    ReleaseChannelInfo release;
    release.version = version;
    release.minMacOS = "15.0";
    if (downloadable) release.downloadURL = "https://example.com/" + id + ".zip";
    manifest.channels["stable"] = release;
    tool.manifest = manifest;
    return tool;
}

// A version below the catalog's gives a tool with an update: "1.0.0" here over a "2.0.0" release.
// A process id is set only when running.
inline ManagedTool withInstalled(ManagedTool tool, const std::string& version, bool running = false) {
    InstalledAppRecord record;
    record.bundleId = tool.bundleId;
    record.bundleURL = "/Applications/" + tool.id + ".app";
    record.appBundleName = tool.id + ".app";
    record.displayNameEn = tool.displayNameEn();
    record.version = version;
    record.isRunning = running;
    if (running) record.processIdentifier = 4242;
    tool.installed = record;
    return tool;
}

// Pass nullopt as the branch for a project without a git branch.
inline ManagedTool withProject(ManagedTool tool, std::optional<std::string> branch = "main", std::int64_t dirty = 0) {
    LocalWorkspaceProject project;
    project.id = tool.id;
    project.rootPath = "/home/dev/src/" + tool.id;
    project.folderName = tool.id;
    project.displayNameEn = tool.displayNameEn();
    project.buildScriptPath = project.rootPath + "/scripts/build-app.sh";
    project.gitBranch = std::move(branch);
    project.gitDirtyCount = dirty;
    tool.localProject = project;
    return tool;
}

inline ManagedTool projectOnly(const std::string& id, const std::string& en, std::optional<std::string> branch = {},
                               std::int64_t dirty = 0) {
    ManagedTool tool;
    tool.id = id;
    tool.bundleId = "dev.local." + id;
    tool = withProject(std::move(tool), std::move(branch), dirty);
    // Set after withProject(), which has copied the display name of a tool that has no manifest.
    tool.localProject->displayNameEn = en;
    return tool;
}

inline ManagedTool withBackup(ManagedTool tool, const std::string& snapshotId, const std::string& version,
                              const std::string& label) {
    RollbackSnapshot snapshot;
    snapshot.id = snapshotId;
    snapshot.bundleId = tool.bundleId;
    snapshot.version = version;
    snapshot.sourceLabel = label;
    // Appends, so repeated calls build a list in call order.
    tool.backups.push_back(snapshot);
    return tool;
}

}  // namespace orvane::app::testing
