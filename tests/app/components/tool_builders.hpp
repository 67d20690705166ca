/*
 * Fills in records whose ids, bundle ids and paths agree with each other, so a tool put together
 * from them is consistent. A catalog tool gets a manifest and nothing else; a local-only tool gets
 * a project and no manifest. Install records, releases and backups are added by the caller.
 */
#pragma once
// Small builders of managed tools for the app's view tests: each test states
// only the parts of a tool its case is about.

#include <string>

#include "core/models/managed_tool.hpp"

namespace orvane::app::fixtures {

inline ToolManifest manifest(std::string id, std::string zh, std::string en,
                             ToolCategory category = ToolCategory::utility) {
    ToolManifest m;
    m.id = id;
    m.bundleId = "com.example." + id;
    m.name.zhHans = std::move(zh);
    m.name.en = std::move(en);
    m.category = category;
    // Reads the name back from the manifest, because the parameter was moved from above.
    m.appBundleName = m.name.en + ".app";
    return m;
}

inline ReleaseChannelInfo release(std::string version, std::string url = "https://example.com/a.zip") {
    ReleaseChannelInfo r;
    r.version = std::move(version);
    r.downloadURL = std::move(url);
    return r;
}

// The running flag and the process id are independent, so a running app without a pid can be
// built.
inline InstalledAppRecord installedApp(const std::string& bundleId, std::string version, bool running = false,
                                       std::optional<std::int32_t> pid = std::nullopt) {
    InstalledAppRecord app;
    app.bundleId = bundleId;
    // The path uses the bundle id, as in "/Applications/com.example.snap.app", not the manifest's
    // app bundle name.
    app.bundleURL = "/Applications/" + bundleId + ".app";
    app.version = std::move(version);
    app.isRunning = running;
    app.processIdentifier = pid;
    app.sizeBytes = 12'300'000;
    app.signState = CodeSignState::adHoc;
    return app;
}

inline LocalWorkspaceProject project(std::string folder, std::optional<std::string> branch = "main",
                                     std::int64_t dirty = 0) {
    LocalWorkspaceProject p;
    p.id = folder;
    p.folderName = folder;
    p.rootPath = "/home/dev/mac-app/" + folder;
    p.displayNameEn = folder;
    p.buildScriptPath = p.rootPath + "/scripts/build-app.sh";
    p.gitBranch = std::move(branch);
    p.gitDirtyCount = dirty;
    return p;
}

inline ManagedTool catalogTool(std::string id, std::string zh, std::string en,
                               ToolCategory category = ToolCategory::utility) {
    ManagedTool t;
    // The id is copied, not moved, because the next line needs it again.
    t.manifest = manifest(id, std::move(zh), std::move(en), category);
    t.id = id;
    t.bundleId = t.manifest->bundleId;
    return t;
}

inline ManagedTool localOnlyTool(std::string folder) {
    ManagedTool t;
    t.id = folder;
    // A prefix other than the catalog's keeps a local project from sharing a catalog tool's bundle
    // id.
    t.bundleId = "com.dev." + folder;
    t.localProject = project(folder);
    return t;
}

}  // namespace orvane::app::fixtures
