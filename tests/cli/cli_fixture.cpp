/*
 * Produces the inputs a test hands to the program: app bundles, zip archives, JSON documents and a
 * home folder. Data runs in one direction: the path from writeAppBundle goes to writeZippedBundle,
 * the digest it returns goes into zipRelease, the release into catalogEntry, and the entries into
 * catalogDocument, which encodes them. CliHome then fixes where the preferences document lands and
 * which environment points the program there. A write, encoding or hash that fails is thrown as
 * std::runtime_error, so a test stops at a broken fixture.
 */
#include "cli_fixture.hpp"

#include <fstream>
#include <stdexcept>

#include "core/installer/atomic_installer.hpp"
#include "core/json/json_codec.hpp"
#include "support/archive/archive_writer.hpp"
#include "support/bundle_fixture.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders and replaces an existing file. The stream buffers, so the check
// comes after flush(): a full disk shows up there, and a file that failed to open leaves the
// stream failed and is caught by the same test.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

template <class T>
std::string document(const T& value) {
    auto encoded = json::encodeDocument(value);
    if (!encoded) throw std::runtime_error("cannot encode a fixture document");
    return *encoded;
}

}  // namespace

fs::path writeAppBundle(const fs::path& folder, const AppBundleShape& shape, const fs::path& fixtureApp) {
    // "Paint.app" gives "Paint". The plist entry and the file under Contents/MacOS both take this
    // value and have to agree.
    const std::string executable = fs::path(shape.fileName).stem().string();
    const fs::path bundle = writeBundle(folder, shape.fileName,
                                        {{"CFBundleIdentifier", shape.bundleId},
                                         {"CFBundleName", shape.nameEn},
                                         {"CFBundleExecutable", executable},
                                         {"CFBundleShortVersionString", shape.version},
                                         {"CFBundleVersion", shape.version}});
    // copy_file creates no folders, so writeBundle has to run first and leave Contents/MacOS in
    // place.
    fs::copy_file(fixtureApp, bundle / "Contents" / "MacOS" / executable, fs::copy_options::overwrite_existing);
    // Sets the mode outright, so the bundle's executable can be started whatever mode the copy
    // received.
    fs::permissions(bundle / "Contents" / "MacOS" / executable, fs::perms(0755));
    if (shape.nameZh) {
        // The name goes between the quotes as it is, so it must hold no double quote or backslash.
        writeText(bundle / "Contents" / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings",
                  "\"CFBundleDisplayName\" = \"" + *shape.nameZh + "\";\n");
    }
    return bundle;
}

std::string writeZippedBundle(const fs::path& bundle, const fs::path& zip) {
    fs::create_directories(zip.parent_path());
    // The bundle path must not end in a slash, because filename() would then be empty instead of
    // "Paint.app".
    writeZip(zip, entriesOfTree(bundle, bundle.filename().string()));
    // Hashes the finished file on disk; writing the archive again calls for a new digest.
    auto digest = AtomicInstaller::sha256Hex(zip);
    if (!digest) throw std::runtime_error("cannot hash " + zip.string());
    return *digest;
}

ReleaseChannelInfo zipRelease(const std::string& version, const std::string& downloadURL, const std::string& sha256) {
    ReleaseChannelInfo release;
    release.version = version;
    release.minMacOS = "14.0";
    release.arch = {"arm64"};
    release.downloadURL = downloadURL;
    release.archiveType = ArchiveType::zip;
    release.sha256 = sha256;
    return release;
}

ToolManifest catalogEntry(const std::string& id, const std::string& bundleId, const std::string& nameZh,
                          const std::string& nameEn, const std::string& appBundleName,
                          const std::optional<ReleaseChannelInfo>& release) {
    ToolManifest manifest;
    manifest.id = id;
    manifest.bundleId = bundleId;
    manifest.name = LocalizedText{nameZh, nameEn};
    manifest.tagline = LocalizedText{nameZh + "：演示用工具", "A tool for the demo"};
    manifest.category = ToolCategory::utility;
    manifest.appBundleName = appBundleName;
    // Without a release no channel is added, which gives an entry that offers nothing to download.
    if (release) manifest.channels.emplace("stable", *release);
    return manifest;
}

std::string catalogDocument(const std::vector<ToolManifest>& tools) {
    ToolCatalog catalog;
    catalog.sourceId = "local.test";
    catalog.name = "测试源";
    // A fixed time instead of the current one keeps the document the same from run to run.
    catalog.updatedAt = Timestamp{std::chrono::seconds{1767225600}};
    catalog.tools = tools;
    return document(catalog);
}

CatalogSourceConfig catalogSource(const std::string& id, const std::string& name, const std::string& urlString) {
    CatalogSourceConfig source;
    source.id = id;
    source.name = name;
    source.urlString = urlString;
    source.isEnabled = true;
    source.isBuiltIn = false;
    return source;
}

AppPreferences localPreferences(std::vector<CatalogSourceConfig> sources) {
    AppPreferences preferences;
    preferences.sources = std::move(sources);
    preferences.enableGitHubReleaseFallback = false;
    preferences.preferUserApplications = true;
    return preferences;
}

// Only the home folder is made here; the data directory appears when writePreferences first writes
// into it.
CliHome::CliHome(const fs::path& root) : home_(root / "home") { fs::create_directories(home_); }

std::map<std::string, std::string> CliHome::environment() const {
    // XDG_DATA_HOME is set along with HOME because a value inherited from the developer's shell
    // would otherwise win over the default below HOME.
    return {{"HOME", home_.string()}, {"XDG_DATA_HOME", dataHome().string()}};
}

void CliHome::writePreferences(const AppPreferences& preferences) const {
    writeText(dataDirectory() / "preferences.json", document(preferences));
}

}  // namespace orvane::testing
