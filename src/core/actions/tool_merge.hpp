#pragma once
// Joins catalog manifests, installed apps, local projects, rollback snapshots
// and the per-tool choices into the ordered tool list. Pure: no files, no
// processes, no clock.
//
// Bundle identifiers and ids are joined lower-cased; the channel choice is
// keyed by the exact tool id and a used project by its exact folder path.

#include <vector>

#include "core/models/backup_index.hpp"
#include "core/models/catalog.hpp"
#include "core/models/installed_app_record.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/preferences.hpp"
#include "core/models/workspace_project.hpp"

namespace orvane {

// The merged tools in display order (see orderTools). A leftover project never
// displaces a catalog tool under the same bundle identifier; a project's empty
// declared bundle identifier counts as none.
std::vector<ManagedTool> mergeTools(const std::vector<ToolManifest>& manifests,
                                    const std::vector<InstalledAppRecord>& installedApps,
                                    const std::vector<LocalWorkspaceProject>& localProjects,
                                    const std::vector<RollbackSnapshot>& backups, const AppPreferences& preferences);
// The same, taking the manifests over: each moves into its tool and the list
// is freed before the ordering, so a large catalog is not held twice.
std::vector<ManagedTool> mergeTools(std::vector<ToolManifest>&& manifests,
                                    const std::vector<InstalledAppRecord>& installedApps,
                                    const std::vector<LocalWorkspaceProject>& localProjects,
                                    const std::vector<RollbackSnapshot>& backups, const AppPreferences& preferences);

// Display order: pinned first, then with an update, installed, buildable, then
// by Chinese display name (Finder-like), then by id and bundle identifier, so
// equal inputs always give the same order. Each tool's keys are worked out once.
void orderTools(std::vector<ManagedTool>& tools);

// The bundle identifier a project without a catalog entry is listed under.
inline constexpr const char* kLocalWorkspaceBundlePrefix = "local.workspace.";

}  // namespace orvane
