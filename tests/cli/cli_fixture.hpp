#pragma once
// Fixtures of the command-line tests and the end-to-end demo: app bundles
// whose executable is the fixture app, zipped releases with their digest,
// catalog and preferences documents, and a temporary home folder in which the
// real `orvane` binary runs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/models/catalog.hpp"
#include "core/models/preferences.hpp"

namespace orvane::testing {

struct AppBundleShape {
    std::string fileName;  // "Paint.app"
    std::string bundleId;
    std::string version;
    std::string nameEn;
    std::optional<std::string> nameZh;  // written to zh-Hans.lproj/InfoPlist.strings
};

// <folder>/<fileName> with Info.plist and the fixture app as its executable.
std::filesystem::path writeAppBundle(const std::filesystem::path& folder, const AppBundleShape& shape,
                                     const std::filesystem::path& fixtureApp);

// `bundle` as a zip archive at `zip`; the archive's SHA-256 in lower-case hex.
std::string writeZippedBundle(const std::filesystem::path& bundle, const std::filesystem::path& zip);

// A catalog entry with one stable zip release (none when `release` is empty).
ToolManifest catalogEntry(const std::string& id, const std::string& bundleId, const std::string& nameZh,
                          const std::string& nameEn, const std::string& appBundleName,
                          const std::optional<ReleaseChannelInfo>& release);
ReleaseChannelInfo zipRelease(const std::string& version, const std::string& downloadURL, const std::string& sha256);

std::string catalogDocument(const std::vector<ToolManifest>& tools);

// A subscribed source, enabled, not built in.
CatalogSourceConfig catalogSource(const std::string& id, const std::string& name, const std::string& urlString);

// Preferences that keep everything on this machine: the given sources only,
// no release-API fallback, installs into the home folder's Applications.
AppPreferences localPreferences(std::vector<CatalogSourceConfig> sources);

// A home folder of its own and the data directory inside it.
class CliHome {
public:
    explicit CliHome(const std::filesystem::path& root);

    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path dataHome() const { return home_ / ".local" / "share"; }
    std::filesystem::path dataDirectory() const { return dataHome() / "OrvaneTools"; }
    std::filesystem::path applications() const { return home_ / "Applications"; }

    // The environment `orvane` runs with.
    std::map<std::string, std::string> environment() const;

    void writePreferences(const AppPreferences& preferences) const;

private:
    std::filesystem::path home_;
};

}  // namespace orvane::testing
