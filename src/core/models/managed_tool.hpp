#pragma once
// The merged view of one tool: catalog entry, installed app, local project,
// backups and the user's per-tool choices, with the values every front end
// derives from them. Derived values are recomputed on every read.

#include <optional>
#include <string>
#include <vector>

#include "core/models/backup_index.hpp"
#include "core/models/catalog.hpp"
#include "core/models/installed_app_record.hpp"
#include "core/models/workspace_project.hpp"

namespace orvane {

class ToolInstallStatus {
public:
    enum class Kind { updateAvailable, installed, notInstalled, localOnly };

    static ToolInstallStatus updateAvailable(std::string installed, std::string available) {
        return ToolInstallStatus(Kind::updateAvailable, std::move(installed), std::move(available));
    }
    static ToolInstallStatus installed(std::string version) {
        return ToolInstallStatus(Kind::installed, std::move(version), std::nullopt);
    }
    static ToolInstallStatus notInstalled(std::optional<std::string> available) {
        return ToolInstallStatus(Kind::notInstalled, std::nullopt, std::move(available));
    }
    static ToolInstallStatus localOnly() { return ToolInstallStatus(Kind::localOnly, std::nullopt, std::nullopt); }

    Kind kind() const { return kind_; }
    // The installed version (updateAvailable, installed).
    const std::optional<std::string>& installedVersion() const { return installed_; }
    // The offered version (updateAvailable; notInstalled when a release exists).
    const std::optional<std::string>& availableVersion() const { return available_; }

    friend bool operator==(const ToolInstallStatus&, const ToolInstallStatus&) = default;

private:
    ToolInstallStatus(Kind kind, std::optional<std::string> installed, std::optional<std::string> available)
        : kind_(kind), installed_(std::move(installed)), available_(std::move(available)) {}
    Kind kind_;
    std::optional<std::string> installed_;
    std::optional<std::string> available_;
};

struct ManagedTool {
    std::string id;
    std::string bundleId;
    std::optional<ToolManifest> manifest;
    std::optional<InstalledAppRecord> installed;
    std::optional<LocalWorkspaceProject> localProject;
    std::vector<RollbackSnapshot> backups;
    ReleaseChannel selectedChannel = ReleaseChannel::stable;
    bool isPinned = false;

    ToolInstallStatus status() const;
    bool hasUpdate() const { return status().kind() == ToolInstallStatus::Kind::updateAvailable; }
    bool isInstalled() const { return installed.has_value(); }
    bool canBuildLocally() const { return localProject.has_value(); }
    std::string displayNameZh() const;
    std::string displayNameEn() const;
    std::string tagline() const;
    std::string appBundleName() const;
    ToolCategory category() const;
    // The catalog entry's release for the selected channel (else its stable one).
    const ReleaseChannelInfo* activeRelease() const;
    bool canInstallFromRemote() const;
    // Trimmed, lower-cased query as a substring of any of the tool's names,
    // ids, tagline, category title or project folder; an empty query matches.
    bool matches(std::string_view query) const;

    friend bool operator==(const ManagedTool&, const ManagedTool&) = default;
};

std::size_t hashValue(const ToolInstallStatus& v);
std::size_t hashValue(const ManagedTool& v);

}  // namespace orvane

ORVANE_STD_HASH(orvane::ToolInstallStatus);
ORVANE_STD_HASH(orvane::ManagedTool);
