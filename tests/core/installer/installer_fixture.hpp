/*
 * Gives installer tests a small machine in a temporary folder: a data directory, paths for two
 * application folders, a folder for source bundles, and fakes for signing, trash and workspace.
 * The fixture passes the fakes to an installer as shared pointers, so a test can change their
 * answers between installs and read their records afterwards. Each built bundle carries a payload
 * text naming its version, and reading that back from an application folder tells which bundle
 * ended up there. The signing and trash fakes guard their records with a mutex, but their answers
 * are plain members, to be set while no install is running.
 */
#pragma once
// A data directory and both application folders in a temporary folder, fake
// platform pieces, and bundle builders for the installer tests.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/installer/atomic_installer.hpp"
#include "support/bundle_fixture.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

// Gives the same answer for every bundle, so a test picks one signing state for a whole install.
// The path is recorded before the answer is chosen, so a failing verification still counts in
// verifyCalls().
class FakeCodeSigning final : public platform::CodeSigning {
public:
    CodeSignatureResult inspectResult{CodeSignState::developerID, std::string("Developer ID Application: Test")};
    std::optional<std::string> verifyFailure;  // the reason, when verification fails

    CodeSignatureResult inspect(const fs::path& bundle) const override {
        std::lock_guard lock(mutex_);
        inspected_.push_back(bundle);
        return inspectResult;
    }
    Expected<void, std::string> verify(const fs::path& bundle) const override {
        std::lock_guard lock(mutex_);
        verified_.push_back(bundle);
        if (verifyFailure) return unexpected(*verifyFailure);
        return {};
    }
    std::size_t verifyCalls() const {
        std::lock_guard lock(mutex_);
        return verified_.size();
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<fs::path> inspected_;
    mutable std::vector<fs::path> verified_;
};

class FakeTrash final : public platform::Trash {
public:
    std::optional<std::string> failure;
    fs::path trashFolder;  // where trashed items go

    // Moves the item by rename, so the original path is gone afterwards. The call is recorded
    // first, so calls() also holds attempts that failed. A second non-empty folder of the same
    // name cannot replace the first one in the trash, and that move returns an error.
    Expected<void, std::string> trashItem(const fs::path& url) const override {
        std::lock_guard lock(mutex_);
        calls_.push_back(url);
        if (failure) return unexpected(*failure);
        std::error_code ec;
        fs::create_directories(trashFolder, ec);
        // rename sets `ec` afresh, so a trash folder that could not be created shows up here as a
        // failed move.
        fs::rename(url, trashFolder / url.filename(), ec);
        if (ec) return unexpected(ec.message());
        return {};
    }
    std::vector<fs::path> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::vector<fs::path> calls_;
};

// Reads one text file of a bundle; empty when missing.
inline std::string payloadOf(const fs::path& bundle) {
    std::error_code ec;
    if (!fs::exists(bundle / "Contents" / "Resources" / "payload.txt", ec)) return {};
    return readFile(bundle / "Contents" / "Resources" / "payload.txt");
}

// <folder>/<name> with an Info.plist and a payload file naming the version.
inline fs::path makeAppBundle(const fs::path& folder, const std::string& name, const std::string& bundleId,
                              const std::string& version, const std::string& build = "1") {
    std::map<std::string, std::string> info{{"CFBundleShortVersionString", version}, {"CFBundleVersion", build}};
    // An empty identifier leaves the key out of the plist, rather than writing an empty value.
    if (!bundleId.empty()) info["CFBundleIdentifier"] = bundleId;
    fs::path bundle = writeBundle(folder, name, info);
    writeFile(bundle / "Contents" / "Resources" / "payload.txt", "payload " + version);
    // stem() drops the extension: Tool.app gets Contents/MacOS/Tool.
    writeFile(bundle / "Contents" / "MacOS" / fs::path(name).stem(), "#!/bin/sh\n");
    return bundle;
}

struct RecordedReport {
    std::string toolId;
    std::string toolName;
    TaskPhase phase;
    double fraction;
    std::string message;
};

// Collects progress reports (thread-safe: reports come from the installing thread).
class ReportLog {
public:
    InstallProgressHandler handler() {
        // The handler captures `this`, so the log must outlive every install that was given it.
        return [this](const ToolTaskProgress& p) {
            std::lock_guard lock(mutex_);
            EXPECT_TRUE(p.fraction.has_value());
            EXPECT_TRUE(p.logLines.empty());
            // The expectations above don't stop the handler; a report without a fraction is stored
            // as -1, which no range check takes for progress.
            reports_.push_back({p.toolId, p.toolName, p.phase, p.fraction.value_or(-1), p.message});
        };
    }
    std::vector<RecordedReport> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<double> fractions() const {
        std::vector<double> out;
        // reports() takes the lock and returns a copy. The mutex is not recursive, so locking it
        // here as well would deadlock.
        for (const auto& r : reports()) out.push_back(r.fraction);
        return out;
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& r : reports()) out.push_back(r.message);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<RecordedReport> reports_;
};

// Entries of a folder whose names contain `fragment`, searched recursively.
inline std::vector<fs::path> entriesContaining(const fs::path& root, const std::string& fragment) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error code keeps the walk from throwing: a root that does not exist gives an empty list,
    // and an error on the way ends the search with what was found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path().filename().string().find(fragment) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

class InstallerTest : public ::testing::Test {
protected:
    // Only the system folder and the sources folder are created; the user's application folder and
    // the data directory are left for the code under test.
    InstallerTest()
        : data(dir / "data"),
          systemApps(dir / "Applications"),
          userApps(dir / "home" / "Applications"),
          sources(dir / "sources"),
          store(data) {
        fs::create_directories(systemApps);
        fs::create_directories(sources);
        codeSigning = std::make_shared<FakeCodeSigning>();
        trash = std::make_shared<FakeTrash>();
        trash->trashFolder = dir / "Trash";
        workspace = std::make_shared<FakeWorkspace>();
    }

    InstallerPlatform basePlatform() const {
        InstallerPlatform p;
        p.codeSigning = codeSigning;
        p.trash = trash;
        p.workspace = workspace;
        // Bounds the wait for an app that ignores the quit request, so a test of a forced quit
        // stays short.
        p.quitGracePeriod = std::chrono::milliseconds(400);
        return p;
    }

    AtomicInstaller installer(InstallerPlatform p) const { return AtomicInstaller(store, systemApps, userApps, std::move(p)); }
    AtomicInstaller installer() const { return installer(basePlatform()); }

    // Installs a bundle built from the arguments and asserts success.
    InstallOutcome installVersion(const AtomicInstaller& inst, const std::string& version,
                                  const std::string& bundleId = "com.orvane.Tool", int maxBackups = 5,
                                  const std::string& name = "Tool.app") {
        // The counter keeps sources apart when one version is installed twice: v1.0-0, then
        // v1.0-1.
        const fs::path folder = sources / ("v" + version + "-" + std::to_string(counter_++));
        fs::create_directories(folder);
        fs::path bundle = makeAppBundle(folder, name, bundleId, version);
        auto outcome = inst.installAppBundle(bundle, bundleId, "tool", "工具", "升级至 v" + version + " 前备份", maxBackups,
                                             false, false, true, true, nullptr);
        EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().description());
        // ASSERT macros need a void function, so a failure is only recorded above and the caller
        // goes on with a default outcome.
        return outcome ? *outcome : InstallOutcome{};
    }

    BackupIndex index() const { return store.loadBackupIndex(); }

    // No stage copy, journal or staging folder anywhere.
    void expectNoLeftovers() const {
        // A root that was never created passes, since the search finds nothing in it.
        for (const auto& root : {systemApps, userApps, data}) {
            EXPECT_TRUE(entriesContaining(root, ".stage-").empty()) << root;
            EXPECT_TRUE(entriesContaining(root, "staging-").empty()) << root;
            EXPECT_TRUE(entriesContaining(root, ".journal").empty()) << root;
            EXPECT_TRUE(entriesContaining(root, ".partial-").empty()) << root;
        }
    }

    // Declared first: members are initialised in this order, and the paths below and the store are
    // built from it. It is also destroyed last.
    TempDir dir;
    fs::path data;
    fs::path systemApps;
    fs::path userApps;
    fs::path sources;
    AtomicFileStore store;
    std::shared_ptr<FakeCodeSigning> codeSigning;
    std::shared_ptr<FakeTrash> trash;
    std::shared_ptr<FakeWorkspace> workspace;

private:
    int counter_ = 0;
};

}  // namespace orvane::testing
