/*
 * Derives a tool's status, names and search matches from up to three optional sources: catalog
 * manifest, installed app and local project. The name and tagline methods list pointers to
 * candidate strings in order of preference and take the first usable one, falling back to an id.
 * Status and remote installation both rest on activeRelease, so a change of the selected channel
 * can alter both. Nothing is cached.
 */
#include "core/models/managed_tool.hpp"

#include <array>

#include "core/models/semantic_version.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {

namespace {

// The first non-empty of the candidates, or nullptr.
const std::string* firstNonEmpty(std::initializer_list<const std::string*> candidates) {
    for (const std::string* c : candidates) {
        // A missing source and an empty string count alike, so an empty name in the manifest does
        // not hide a filled one further down.
        if (c != nullptr && !c->empty()) return c;
    }
    return nullptr;
}

// The pick must return a pointer into the record, not to a temporary, because the string is read
// only after this call has returned. A missing record gives nullptr.
template <class T, class F>
const std::string* field(const std::optional<T>& record, F pick) {
    return record ? pick(*record) : nullptr;
}

const std::string* value(const std::optional<std::string>& s) { return s ? &*s : nullptr; }

}  // namespace

const ReleaseChannelInfo* ManagedTool::activeRelease() const {
    return manifest ? manifest->release(selectedChannel) : nullptr;
}

ToolInstallStatus ManagedTool::status() const {
    const ReleaseChannelInfo* release = activeRelease();
    if (!installed) {
        // A release on offer outranks a local project: localOnly is reported only when there is a
        // project and no release.
        if (release) return ToolInstallStatus::notInstalled(release->version);
        if (localProject) return ToolInstallStatus::localOnly();
        return ToolInstallStatus::notInstalled(std::nullopt);
    }
    // Only a strictly older installation counts as an update: 1.2.0 against 1.3.0 does, while an
    // equal or newer installed version is reported as plain installed.
    if (release && SemanticVersion(installed->version) < SemanticVersion(release->version)) {
        return ToolInstallStatus::updateAvailable(installed->version, release->version);
    }
    return ToolInstallStatus::installed(installed->version);
}

std::string ManagedTool::displayNameZh() const {
    // The Chinese names of all three sources come before any English one. With only an English
    // name in the manifest and a Chinese one in the project, the project's wins.
    const std::string* found = firstNonEmpty({
        field(manifest, [](const ToolManifest& m) { return &m.name.zhHans; }),
        field(installed, [](const InstalledAppRecord& r) { return value(r.displayNameZh); }),
        field(localProject, [](const LocalWorkspaceProject& p) { return value(p.displayNameZh); }),
        field(manifest, [](const ToolManifest& m) { return &m.name.en; }),
        field(installed, [](const InstalledAppRecord& r) { return &r.displayNameEn; }),
        field(localProject, [](const LocalWorkspaceProject& p) { return &p.displayNameEn; }),
    });
    return found ? *found : id;
}

std::string ManagedTool::displayNameEn() const {
    const std::string* found = firstNonEmpty({
        field(manifest, [](const ToolManifest& m) { return &m.name.en; }),
        field(installed, [](const InstalledAppRecord& r) { return &r.displayNameEn; }),
        field(localProject, [](const LocalWorkspaceProject& p) { return &p.displayNameEn; }),
    });
    return found ? *found : id;
}

std::string ManagedTool::tagline() const {
    // The manifest's primary() already falls back from Chinese to English, so the project's
    // tagline is reached only when both are empty or there is no manifest.
    const std::string* found = firstNonEmpty({
        field(manifest, [](const ToolManifest& m) { return &m.tagline.primary(); }),
        field(localProject, [](const LocalWorkspaceProject& p) { return value(p.tagline); }),
    });
    return found ? *found : bundleId;
}

std::string ManagedTool::appBundleName() const {
    // Here presence decides, not content: an installed app's bundle name is returned even if it is
    // empty, unlike in the name methods above.
    if (installed) return installed->appBundleName;
    if (manifest) return manifest->appBundleName;
    if (localProject && localProject->appBundleName) return *localProject->appBundleName;
    // A display name of "Foo" gives "Foo.app"; with no name at all, the id takes its place.
    return displayNameEn() + ".app";
}

ToolCategory ManagedTool::category() const { return manifest ? manifest->category : ToolCategory(ToolCategory::developer); }

bool ManagedTool::canInstallFromRemote() const {
    const ReleaseChannelInfo* release = activeRelease();
    // A release with an empty download URL still counts for status, but it cannot be installed
    // from here.
    return release != nullptr && !release->downloadURL.empty();
}

bool ManagedTool::matches(std::string_view query) const {
    // Trimming comes before the test for empty, so a query of spaces matches every tool, and " PDF
    // " finds "pdf tools".
    const std::string needle = text::lowercased(text::trimmed(query));
    if (needle.empty()) return true;
    const std::array<std::string, 7> candidates{
        id,        bundleId,
        displayNameZh(), displayNameEn(),
        tagline(), std::string(category().titleZh()),
        localProject ? localProject->folderName : std::string(),
    };
    for (const auto& candidate : candidates) {
        if (text::lowercased(candidate).find(needle) != std::string::npos) return true;
    }
    return false;
}

std::size_t hashValue(const ToolInstallStatus& v) {
    return hashFields(static_cast<int>(v.kind()), v.installedVersion(), v.availableVersion());
}

std::size_t hashValue(const ManagedTool& v) {
    // Covers the same fields as the defaulted operator==, so tools that compare equal hash equal.
    return hashFields(v.id, v.bundleId, v.manifest, v.installed, v.localProject, v.backups, v.selectedChannel,
                      v.isPinned);
}

}  // namespace orvane
