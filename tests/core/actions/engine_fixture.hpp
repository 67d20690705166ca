/*
 * Builds what a tools engine test needs and lets the test look at the engine from outside.
 * EngineFixture writes releases, catalogs and projects under root_, and makeEngine joins the real
 * parts to one shared store, workspace, queue and clock. The test steers running copies through
 * the RecordingWorkspace and reads back what was opened, revealed or asked to quit, while
 * ProgressLog gathers the reports of a task. The workspace, its running copies and the log guard
 * their changing state with a mutex, so they can be used from several threads.
 */
#pragma once
// A tools engine over a temporary HOME: both application folders, a data
// directory, catalog files with zip releases on disk (file addresses, with
// digests), fixture bundles and projects; the real installer, scanner and
// workspace engine, and fakes for the running applications, the main queue
// and the clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/actions/tools_engine.hpp"
#include "core/devengine/local_workspace_engine.hpp"
#include "core/json/json_document.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

// A running copy that records what it was asked and can be made to end.
class ScriptedRunningApp final : public platform::RunningApplication {
public:
    ScriptedRunningApp(std::int32_t pid, std::string bundleId) : pid_(pid), bundleId_(std::move(bundleId)) {}

    std::int32_t processIdentifier() const override { return pid_; }
    std::optional<std::string> bundleIdentifier() const override { return bundleId_; }
    fs::path bundleURL() const override { return "/Applications/Scripted.app"; }
    bool isTerminated() const override {
        std::lock_guard lock(mutex_);
        return ended_;
    }
    // Returns true even if the copy goes on running: the request was delivered, nothing more. By
    // default it only counts, which lets a test play an app that ignores the request; after
    // setEndsOnTerminate(true) the copy ends at once.
    bool terminate() override {
        std::lock_guard lock(mutex_);
        ++terminations_;
        if (endsOnTerminate_) ended_ = true;
        return true;
    }
    bool forceTerminate() override {
        std::lock_guard lock(mutex_);
        ++forceTerminations_;
        ended_ = true;
        return true;
    }
    // Ends the copy without counting a request, as when it exits by itself.
    void end() {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    void setEndsOnTerminate(bool ends) {
        std::lock_guard lock(mutex_);
        endsOnTerminate_ = ends;
    }
    int terminations() const {
        std::lock_guard lock(mutex_);
        return terminations_;
    }
    int forceTerminations() const {
        std::lock_guard lock(mutex_);
        return forceTerminations_;
    }

private:
    std::int32_t pid_;
    std::string bundleId_;
    mutable std::mutex mutex_;
    bool ended_ = false;
    bool endsOnTerminate_ = false;
    int terminations_ = 0;
    int forceTerminations_ = 0;
};

// Running applications that the test adds and ends as it goes (the shared
// FakeWorkspace has a fixed list); opening and revealing are recorded.
class RecordingWorkspace final : public platform::Workspace {
public:
    struct Open {
        fs::path bundleURL;
        bool activate;
        friend bool operator==(const Open&, const Open&) = default;
    };

    // Ended copies stay listed, as in a snapshot taken just before they exited.
    std::vector<std::shared_ptr<platform::RunningApplication>> runningApplications() const override {
        std::lock_guard lock(mutex_);
        return {apps_.begin(), apps_.end()};
    }
    // The interface makes this const, hence the mutable lists. It reports success without starting
    // anything, so an opened app does not turn up in runningApplications unless the test adds it.
    Expected<void, std::string> openApplication(const fs::path& bundleURL, bool activate) const override {
        std::lock_guard lock(mutex_);
        opened_.push_back({bundleURL, activate});
        return {};
    }
    Expected<void, std::string> revealItem(const fs::path& url) const override {
        std::lock_guard lock(mutex_);
        revealed_.push_back(url);
        return {};
    }

    std::shared_ptr<ScriptedRunningApp> addRunning(std::string bundleId) {
        std::lock_guard lock(mutex_);
        // Entries are never removed, so counting up from the list size keeps pids unique within
        // one workspace: 1000, then 1001.
        auto app =
            std::make_shared<ScriptedRunningApp>(1000 + static_cast<std::int32_t>(apps_.size()), std::move(bundleId));
        apps_.push_back(app);
        return app;
    }
    std::vector<Open> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<fs::path> revealed() const {
        std::lock_guard lock(mutex_);
        return revealed_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ScriptedRunningApp>> apps_;
    mutable std::vector<Open> opened_;
    mutable std::vector<fs::path> revealed_;
};

// <folder>/<name> with an Info.plist and an executable.
inline fs::path writeAppBundle(const fs::path& folder, const std::string& name, const std::string& bundleId,
                               const std::string& version, const std::string& displayName = {}) {
    // "Sketch.app" gives "Sketch". The plist entry and the file below both use this name; if they
    // differed, the bundle would point at a missing executable.
    const std::string executable = fs::path(name).stem().string();
    fs::path bundle = writeBundle(folder, name,
                                  {{"CFBundleIdentifier", bundleId},
                                   {"CFBundleShortVersionString", version},
                                   {"CFBundleVersion", version},
                                   {"CFBundleExecutable", executable},
                                   {"CFBundleName", displayName.empty() ? executable : displayName}});
    writeFile(bundle / "Contents" / "MacOS" / executable, "#!/bin/sh\nexit 0\n");
    fs::permissions(bundle / "Contents" / "MacOS" / executable, fs::perms::owner_all);
    return bundle;
}

class EngineFixture : public ::testing::Test {
protected:
    // home_ and xdg_ set the environment before the store and the doubles are made, so code that
    // looks up HOME finds the temporary one. The store path repeats the value given to
    // XDG_DATA_HOME plus one folder; change both together.
    EngineFixture()
        : home_("HOME", (root_ / "home").string()),
          xdg_("XDG_DATA_HOME", (root_ / "home" / ".local" / "share").string()),
          store(root_ / "home" / ".local" / "share" / "OrvaneTools"),
          workspace(std::make_shared<RecordingWorkspace>()),
          queue(std::make_shared<platform::ManualMainQueue>()),
          clock(std::make_shared<platform::ManualClock>(std::chrono::system_clock::time_point{} +
                                                        std::chrono::seconds(1767225600))) {
        fs::create_directories(systemApps());
        fs::create_directories(userApps());
        fs::create_directories(root_ / "releases");
    }

    fs::path root() const { return root_.path(); }
    fs::path home() const { return root_ / "home"; }
    fs::path systemApps() const { return root_ / "Applications"; }
    fs::path userApps() const { return root_ / "home" / "Applications"; }

    // Each call returns a separate engine over the same store and doubles, so a second one works
    // with what the first left on disk, much like a restart. The short grace period keeps tests
    // quick when a copy ignores its quit request.
    ToolsEngine makeEngine() const {
        InstallerPlatform installerPlatform;
        installerPlatform.workspace = workspace;
        installerPlatform.quitGracePeriod = std::chrono::milliseconds(200);
        return ToolsEngine(store, CatalogLoader(),
                           AppScanner(std::vector<fs::path>{systemApps(), userApps()}, workspace),
                           AtomicInstaller(store, systemApps(), userApps(), installerPlatform), LocalWorkspaceEngine(),
                           ToolsEnginePlatform{workspace, queue, clock});
    }

    // A zip release of a fresh bundle, addressed by file URL, with its digest.
    ReleaseChannelInfo makeZipRelease(const std::string& appName, const std::string& bundleId,
                                      const std::string& version, bool goodDigest = true) {
        // Paths depend on bundle id and version alone: a second call with the same pair writes to
        // the same zip, and a digest handed out earlier may no longer fit.
        const fs::path work = root_ / "releases" / (bundleId + "-" + version);
        fs::create_directories(work);
        fs::path bundle = writeAppBundle(work, appName, bundleId, version);
        const fs::path zip = root_ / "releases" / (bundleId + "-" + version + ".zip");
        writeZip(zip, entriesOfTree(bundle, appName));
        ReleaseChannelInfo release;
        release.version = version;
        release.minMacOS = "14.0";
        release.arch = {"arm64"};
        release.downloadURL = "file://" + zip.string();
        release.archiveType = ArchiveType::zip;
        auto digest = AtomicInstaller::sha256Hex(zip);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function has to
        // return a release.
        EXPECT_TRUE(digest);
        // With goodDigest false the release carries a digest of the right length that does not
        // match its zip, so a test can reach the digest check and see it fail.
        release.sha256 = goodDigest && digest ? *digest : std::string(64, '0');
        return release;
    }

    static ToolManifest makeTool(const std::string& id, const std::string& bundleId, const std::string& nameZh,
                                 std::optional<ReleaseChannelInfo> stable) {
        ToolManifest manifest;
        manifest.id = id;
        manifest.bundleId = bundleId;
        manifest.name = {nameZh, id};
        manifest.tagline = {"测试工具", "A test tool"};
        // A release meant for this manifest needs the same bundle name: for the id paint, pass
        // paint.app to makeZipRelease.
        manifest.appBundleName = id + ".app";
        if (stable) manifest.channels.emplace("stable", *stable);
        return manifest;
    }

    // A catalog file source holding these manifests.
    CatalogSourceConfig writeCatalog(const std::string& name, const std::vector<ToolManifest>& tools) {
        ToolCatalog catalog;
        catalog.sourceId = name;
        catalog.name = name;
        // The same second the fixture's clock starts at.
        catalog.updatedAt = Timestamp(std::chrono::seconds(1767225600));
        catalog.tools = tools;
        const fs::path file = root_ / (name + ".json");
        auto text = json::encodeDocument(catalog);
        EXPECT_TRUE(text);
        writeFile(file, text ? *text : std::string());
        return CatalogSourceConfig{name, name, "file://" + file.string(), true, false};
    }

    AppPreferences remotePreferences(std::vector<CatalogSourceConfig> sources) const {
        AppPreferences preferences;
        preferences.sources = std::move(sources);
        // Switched off so that results depend on the given sources alone.
        preferences.enableGitHubReleaseFallback = false;
        return preferences;
    }

    // A local project folder with a build script that prints `lines` lines and
    // puts a bundle of `builtBundleId` into dist.
    fs::path writeProject(const fs::path& workspaceRoot, const std::string& folder, const std::string& declaredBundleId,
                          const std::string& builtBundleId, int lines = 3) {
        const fs::path project = workspaceRoot / folder;
        fs::create_directories(project / "scripts");
        writeFile(project / "Package.swift", "// swift-tools-version:5.9\n");
        writeFile(project / "Resources" / "Info.plist",
                  serialisePlist(textDictionary({{"CFBundleIdentifier", declaredBundleId}, {"CFBundleName", folder}}),
                                 false));
        // The bundle sits ready in the project and the script only copies it, so no compiler is
        // needed. With differing declared and built ids a test gets a build that yields another
        // app than the project announced.
        writeAppBundle(project / "prebuilt", folder + ".app", builtBundleId, "3.0.0");
        writeFile(project / "scripts" / "build-app.sh", "i=1\nwhile [ $i -le " + std::to_string(lines) +
                                                            " ]; do echo \"line $i\"; i=$((i+1)); done\n"
                                                            "mkdir -p dist && cp -R prebuilt/" +
                                                            folder + ".app dist/\n");
        return project;
    }

    AuditLog auditLog() const { return store.loadAuditLog(); }

private:
    // These three stay ahead of the protected members: initialisation follows declaration order
    // whatever the constructor lists, and root_ has to exist before paths are built from it.
    TempDir root_;
    ScopedEnv home_;
    ScopedEnv xdg_;

protected:
    AtomicFileStore store;
    std::shared_ptr<RecordingWorkspace> workspace;
    std::shared_ptr<platform::ManualMainQueue> queue;
    std::shared_ptr<platform::ManualClock> clock;
};

// Collects progress reports from any thread.
class ProgressLog {
public:
    // The handler keeps a pointer to this log, so the log must outlive every copy of it, including
    // those held by work still running.
    ProgressHandler handler() {
        return [this](const ToolTaskProgress& report) {
            std::lock_guard lock(mutex_);
            reports_.push_back(report);
        };
    }
    std::vector<ToolTaskProgress> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ToolTaskProgress> reports_;
};

}  // namespace orvane::testing
