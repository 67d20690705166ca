/*
 * Builds the tool list in two passes and then sorts it. The first pass makes one tool per manifest
 * and notes the folder of the project it attached; the second adds the projects left over, so it
 * has to run after the first. Both passes look up apps, snapshots and pins in tables keyed by
 * lower-cased identifiers, and both write into one ResultMap. The app and project tables hold
 * pointers into the caller's lists, which must stay unchanged until the merge returns.
 */
#include "core/actions/tool_merge.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "core/actions/idle_auto_quit_tracker.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

// Entry i describes tools[i], so the keys hold only while the tools are still in their old places;
// orderTools drops them before it moves anything.
struct SortKey {
    bool isPinned;
    bool hasUpdate;
    bool isInstalled;
    bool canBuildLocally;
    std::string displayNameZh;
};

// Each flag decides only where the two tools differ, and true goes first: a pinned tool that is
// not installed comes before an unpinned one with an update. std::stable_sort needs false for two
// equal tools, which the last comparison gives.
bool precedes(const SortKey& a, const ManagedTool& toolA, const SortKey& b, const ManagedTool& toolB) {
    if (a.isPinned != b.isPinned) return a.isPinned;
    if (a.hasUpdate != b.hasUpdate) return a.hasUpdate;
    if (a.isInstalled != b.isInstalled) return a.isInstalled;
    if (a.canBuildLocally != b.canBuildLocally) return a.canBuildLocally;
    // Names that compare as equal fall through to the id, so two tools sharing a display name
    // still get a fixed order.
    if (int order = text::localizedStandardCompare(a.displayNameZh, b.displayNameZh); order != 0) return order < 0;
    if (toolA.id != toolB.id) return toolA.id < toolB.id;
    return toolA.bundleId < toolB.bundleId;
}

// Result entries by lower-cased bundle identifier, kept in the order they were
// first entered.
class ResultMap {
public:
    // Room for every entry the merge can make, so the list never grows by copying.
    explicit ResultMap(std::size_t capacity) {
        index_.reserve(capacity);
        tools_.reserve(capacity);
    }
    bool contains(const std::string& key) const { return index_.count(key) != 0; }
    // The manifest marks an entry as coming from the catalog. Leftover projects are entered
    // without one, so they answer false here and can be replaced.
    bool holdsCatalogTool(const std::string& key) const {
        auto found = index_.find(key);
        return found != index_.end() && tools_[found->second].manifest.has_value();
    }
    void put(const std::string& key, ManagedTool tool) {
        // emplace leaves an existing key alone and returns its position, so a repeated key
        // overwrites the tool in its old slot. Putting keys a, b, a leaves two entries, with the
        // third tool at position 0.
        auto [it, inserted] = index_.emplace(key, tools_.size());
        if (inserted) {
            tools_.push_back(std::move(tool));
        } else {
            tools_[it->second] = std::move(tool);
        }
    }
    // Afterwards index_ still names positions in a list that has been moved away, so the map must
    // not be used again.
    std::vector<ManagedTool> take() { return std::move(tools_); }

private:
    std::unordered_map<std::string, std::size_t> index_;
    std::vector<ManagedTool> tools_;
};

}  // namespace

void orderTools(std::vector<ManagedTool>& tools) {
    std::vector<SortKey> keys;
    keys.reserve(tools.size());
    for (const auto& tool : tools) {
        keys.push_back(
            SortKey{tool.isPinned, tool.hasUpdate(), tool.isInstalled(), tool.canBuildLocally(), tool.displayNameZh()});
    }
    // order[i] is the old position of the tool that belongs at i. Sorting these numbers moves no
    // tool while the comparator still reads them.
    std::vector<std::size_t> order(tools.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return precedes(keys[a], tools[a], keys[b], tools[b]); });
    std::vector<SortKey>().swap(keys);
    // The tools are put in place along the permutation's cycles, one record
    // aside at a time, rather than into a second list as large as the first.
    std::vector<bool> placed(tools.size(), false);
    // With order = {2, 0, 1}, tool 0 is set aside, tool 2 moves to place 0, tool 1 to place 2, and
    // the one set aside goes to place 1, where order leads back to the start.
    for (std::size_t start = 0; start < tools.size(); ++start) {
        // Without the placed marks a finished cycle would be run again from its next member and
        // shuffle tools already in order.
        if (placed[start] || order[start] == start) continue;
        ManagedTool aside = std::move(tools[start]);
        std::size_t at = start;
        while (order[at] != start) {
            tools[at] = std::move(tools[order[at]]);
            placed[at] = true;
            at = order[at];
        }
        tools[at] = std::move(aside);
        placed[at] = true;
    }
}

namespace {

// Takes each manifest's fields (a list given to the merge) or copies them.
ToolManifest manifestFor(std::vector<ToolManifest>& manifests, std::size_t i) { return std::move(manifests[i]); }
ToolManifest manifestFor(const std::vector<ToolManifest>& manifests, std::size_t i) { return manifests[i]; }

// Manifests is deduced with its constness, which picks the manifestFor overload and decides
// whether the source list is freed.
template <class Manifests>
std::vector<ManagedTool> merge(Manifests& manifests, const std::vector<InstalledAppRecord>& installedApps,
                               const std::vector<LocalWorkspaceProject>& localProjects,
                               const std::vector<RollbackSnapshot>& backups, const AppPreferences& preferences) {
    std::unordered_map<std::string, const InstalledAppRecord*> installedByBundle;
    // If two records share an identifier, the later one in the list wins.
    for (const auto& app : installedApps) installedByBundle[text::lowercased(app.bundleId)] = &app;

    std::unordered_map<std::string, const LocalWorkspaceProject*> projectsByBundle;
    std::unordered_map<std::string, const LocalWorkspaceProject*> projectsById;
    for (const auto& project : localProjects) {
        // Without the emptiness check, projects with an empty identifier would all share one key.
        // The id below is indexed either way.
        if (project.bundleId && !project.bundleId->empty()) {
            projectsByBundle[text::lowercased(*project.bundleId)] = &project;
        }
        projectsById[text::lowercased(project.id)] = &project;
    }

    std::unordered_map<std::string, std::vector<RollbackSnapshot>> snapshotsByBundle;
    // Snapshots keep the order of the backup list within each bundle; ToolsEngine::rollback takes
    // the front one by default.
    for (const auto& snapshot : backups) snapshotsByBundle[text::lowercased(snapshot.bundleId)].push_back(snapshot);

    std::set<std::string> pinned;
    for (const auto& id : preferences.pinnedToolIds) pinned.insert(text::lowercased(id));

    auto installedFor = [&](const std::string& key) -> std::optional<InstalledAppRecord> {
        auto found = installedByBundle.find(key);
        if (found == installedByBundle.end()) return std::nullopt;
        return *found->second;
    };
    auto snapshotsFor = [&](const std::string& key) {
        auto found = snapshotsByBundle.find(key);
        return found == snapshotsByBundle.end() ? std::vector<RollbackSnapshot>{} : found->second;
    };

    std::set<std::string> usedProjectFolders;
    ResultMap result(manifests.size() + localProjects.size());
    for (std::size_t i = 0; i < manifests.size(); ++i) {
        const ToolManifest& manifest = manifests[i];
        const std::string key = text::lowercased(manifest.bundleId);
        const LocalWorkspaceProject* project = nullptr;
        // The bundle identifier is tried first and the id only when no project declares that
        // identifier. A project is not removed when matched, so two manifests can share one.
        if (auto found = projectsByBundle.find(key); found != projectsByBundle.end()) {
            project = found->second;
        } else if (auto byId = projectsById.find(text::lowercased(manifest.id)); byId != projectsById.end()) {
            project = byId->second;
        }
        if (project) usedProjectFolders.insert(project->rootPath);

        ManagedTool tool;
        tool.id = manifest.id;
        tool.bundleId = manifest.bundleId;
        auto channel = preferences.toolChannels.find(manifest.id);
        tool.selectedChannel =
            channel == preferences.toolChannels.end() ? ReleaseChannel(ReleaseChannel::stable) : channel->second;
        tool.isPinned = pinned.count(text::lowercased(manifest.id)) != 0;
        tool.manifest = manifestFor(manifests, i);  // last: `manifest` may be moved from
        tool.installed = installedFor(key);
        if (project) tool.localProject = *project;
        tool.backups = snapshotsFor(key);
        result.put(key, std::move(tool));
    }
    // The test is made at compile time because a const list has no usable swap.
    if constexpr (!std::is_const_v<Manifests>) {
        // Only empty shells are left; they go before the ordering needs room.
        std::remove_cvref_t<Manifests>().swap(manifests);
    }

    for (const auto& project : localProjects) {
        if (usedProjectFolders.count(project.rootPath)) continue;
        // A project with id demo and no declared identifier is listed as local.workspace.demo.
        std::string bundleId = project.bundleId && !project.bundleId->empty()
                                   ? *project.bundleId
                                   : std::string(kLocalWorkspaceBundlePrefix) + project.id;
        const std::string key = text::lowercased(bundleId);
        // key is lower-cased and the comparison is exact, so the constant has to be lower case to
        // match.
        if (key == IdleAutoQuitTracker::selfBundleId) continue;
        // A project no manifest took never displaces a catalog tool.
        if (result.holdsCatalogTool(key)) continue;

        ManagedTool tool;
        tool.id = project.id;
        tool.bundleId = std::move(bundleId);
        tool.installed = installedFor(key);
        tool.localProject = project;
        tool.backups = snapshotsFor(key);
        tool.selectedChannel = ReleaseChannel::stable;
        tool.isPinned = pinned.count(text::lowercased(project.id)) != 0;
        // Two leftover projects under one identifier end as one tool: the later project, in the
        // earlier one's place.
        result.put(key, std::move(tool));
    }

    std::vector<ManagedTool> tools = result.take();
    orderTools(tools);
    return tools;
}

}  // namespace

std::vector<ManagedTool> mergeTools(const std::vector<ToolManifest>& manifests,
                                    const std::vector<InstalledAppRecord>& installedApps,
                                    const std::vector<LocalWorkspaceProject>& localProjects,
                                    const std::vector<RollbackSnapshot>& backups, const AppPreferences& preferences) {
    return merge(manifests, installedApps, localProjects, backups, preferences);
}

std::vector<ManagedTool> mergeTools(std::vector<ToolManifest>&& manifests,
                                    const std::vector<InstalledAppRecord>& installedApps,
                                    const std::vector<LocalWorkspaceProject>& localProjects,
                                    const std::vector<RollbackSnapshot>& backups, const AppPreferences& preferences) {
    // A named rvalue reference is an lvalue, so the non-const vector type is deduced here and
    // merge empties the list.
    return merge(manifests, installedApps, localProjects, backups, preferences);
}

}  // namespace orvane
