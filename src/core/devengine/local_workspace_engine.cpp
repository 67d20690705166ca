/*
 * Finds Swift package folders that have an app build script, describes each as a project record,
 * runs such a script on request and turns managed tools into a catalog. A scan lists the direct
 * subfolders of each workspace and hands them to inspectProjectDirectory, which fills the record
 * from property lists, the script's text, strings files, the README and git, where the first
 * source with an answer wins. A build works from such a record and finds its result with the same
 * dist lookup as the scan. Apart from the process runner and two program paths the engine holds no
 * state, so a record reflects the disk at the time of its scan.
 */
#include "core/devengine/local_workspace_engine.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "core/base/product_config.hpp"
#include "core/devengine/script_patterns.hpp"
#include "core/devengine/tail_buffer.hpp"
#include "core/devengine/text_lines.hpp"
#include "core/discovery/app_scanner.hpp"
#include "core/discovery/text_encoding.hpp"
#include "core/models/preferences.hpp"
#include "core/platform/data_directory.hpp"
#include "core/platform/file_reading.hpp"
#include "core/text/unicode_text.hpp"

namespace orvane {

namespace fs = std::filesystem;

namespace {

// Build scripts and READMEs are small; a file beyond this is not read.
constexpr std::size_t kMaxTextFileBytes = std::size_t{16} * 1024 * 1024;

// Follows links, as an existence test of a path the user named should.
bool pathExists(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// A file that is missing, too large or not UTF-8 gives none, so callers may put pieces of the text
// into a record without checking the encoding again.
std::optional<std::string> readUTF8File(const fs::path& path) {
    auto bytes = platform::readRegularFile(path, kMaxTextFileBytes);
    if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

std::optional<fs::path> homeOf(const std::string& user) {
    if (user.empty()) {
        auto home = platform::homeDirectory();
        if (!home) return std::nullopt;
        return *home;
    }
    // sysconf answers -1 when the system names no limit, hence the fixed size. A buffer that is
    // still too small makes getpwnam_r fail, which counts as an unknown home.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is not an error to getpwnam_r: it returns 0 and leaves found null, so both
    // must be tested.
    if (::getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    // pw_dir points into the local buffer; the path has to be a copy.
    return fs::path(found->pw_dir);
}

// "~" and "~/x" from the current user's home, "~name/x" from that user's; a
// tilde that names no known home stays as written.
std::string expandTilde(const std::string& path) {
    if (path.empty() || path[0] != '~') return path;
    std::size_t slash = path.find('/');
    // For "~ann/x" the slash is at 4, so three characters from 1 give "ann". For "~/x" it is at 1
    // and the name is empty, which homeOf takes as the current user.
    std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    auto home = homeOf(user);
    if (!home) return path;
    std::string expanded = home->string();
    if (slash == std::string::npos) return expanded;
    while (expanded.size() > 1 && expanded.back() == '/') expanded.pop_back();
    // The rest still begins with its slash, which is why trailing ones were removed from the home:
    // "/Users/ann/" and "~/x" give "/Users/ann/x".
    return expanded + path.substr(slash);
}

// Names of the folder's entries, by name so that the result does not depend
// on the file system's order.
std::vector<std::string> entryNames(const fs::path& folder, bool includeHidden, bool directoriesOnly) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    // A folder that cannot be opened counts as empty, so a missing workspace or a project without
    // dist needs no special case in the callers.
    if (listing == nullptr) return names;
    while (dirent* entry = ::readdir(listing)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (!includeHidden && name.front() == '.') continue;
        if (directoriesOnly) {
            // The entry itself: a link to a folder is not a folder.
            bool isDirectory = entry->d_type == DT_DIR;
            // Some file systems do not report the type in the listing; the entry is then examined
            // itself, again without following a link.
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                isDirectory = ::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                              S_ISDIR(info.st_mode);
            }
            if (!isDirectory) continue;
        }
        names.emplace_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> lookup(const StringsTable& table, const char* key) {
    auto found = table.find(key);
    if (found == table.end()) return std::nullopt;
    return devengine::repairUTF8(found->second);
}

// No property list and no such key both give none, so the fallback chains need only one test per
// step.
std::optional<std::string> plistText(const std::optional<platform::PropertyListDictionary>& plist,
                                     std::string_view key) {
    if (!plist) return std::nullopt;
    const std::string* value = plist->text(key);
    if (value == nullptr) return std::nullopt;
    return devengine::repairUTF8(*value);
}

// The path without a trailing slash.
fs::path namedFolder(const fs::path& url) { return url.has_filename() ? url : url.parent_path(); }

}  // namespace

LocalWorkspaceEngine::LocalWorkspaceEngine(std::shared_ptr<const platform::ProcessRunner> processRunner,
                                           fs::path gitPath, fs::path shellPath)
    : processRunner_(processRunner ? std::move(processRunner) : std::make_shared<platform::PosixProcessRunner>()),
      gitPath_(std::move(gitPath)),
      shellPath_(std::move(shellPath)) {}

// Only the direct subfolders of each path are candidates; the path itself is not inspected, and
// deeper folders are not searched.
std::vector<LocalWorkspaceProject> LocalWorkspaceEngine::scanWorkspaces(const std::vector<std::string>& paths) const {
    std::vector<LocalWorkspaceProject> projects;
    std::set<std::string> seen;
    for (const auto& path : paths) {
        std::error_code error;
        fs::path folder = fs::absolute(fs::path(expandTilde(path)), error);
        if (error) continue;
        for (const auto& name : entryNames(folder, /*includeHidden=*/false, /*directoriesOnly=*/true)) {
            fs::path entry = folder / name;
            // A path that is not valid UTF-8 could not be written as JSON later.
            if (!isValidUTF8(entry.string())) continue;
            // Overlapping paths would list a project twice: "/w" and "/w/." lead to "/w/p" and
            // "/w/./p", which both normalise to "/w/p". The comparison is by text alone, and links
            // are not resolved.
            std::string key = entry.lexically_normal().string();
            while (key.size() > 1 && key.back() == '/') key.pop_back();
            if (seen.count(key) != 0) continue;
            auto project = inspectProjectDirectory(entry);
            if (!project) continue;
            seen.insert(std::move(key));
            projects.push_back(std::move(*project));
        }
    }
    auto sortName = [](const LocalWorkspaceProject& project) -> const std::string& {
        return project.displayNameZh ? *project.displayNameZh : project.displayNameEn;
    };
    // Equal names keep the order in which they were found, by workspace and then by folder name,
    // so repeated scans of the same folders agree.
    std::stable_sort(projects.begin(), projects.end(), [&](const auto& a, const auto& b) {
        return text::localizedStandardLess(sortName(a), sortName(b));
    });
    return projects;
}

// None means that the folder is not a buildable project or its path cannot be stored. Once those
// tests are passed a record is returned, and details that cannot be found stay absent or take a
// fallback.
std::optional<LocalWorkspaceProject> LocalWorkspaceEngine::inspectProjectDirectory(const fs::path& given) const {
    // "p/" names the same folder as "p".
    const fs::path url = namedFolder(given);
    // Every path of the record derives from this one; it must be writable as JSON.
    if (!isValidUTF8(url.string())) return std::nullopt;
    // These existence tests come first because they are cheap: most folders of a workspace may
    // fail here, before files are read or git is started.
    if (!pathExists(url / "Package.swift")) return std::nullopt;
    std::optional<fs::path> buildScript;
    // The order is the preference: with both scripts present, build-app.sh is the one recorded and
    // later run.
    for (const char* candidate : {"scripts/build-app.sh", "scripts/package.sh"}) {
        if (pathExists(url / candidate)) {
            buildScript = url / candidate;
            break;
        }
    }
    if (!buildScript) return std::nullopt;
    std::optional<fs::path> dmgScript;
    for (const char* candidate : {"scripts/build-dmg.sh", "scripts/make-dmg.sh"}) {
        if (pathExists(url / candidate)) {
            dmgScript = url / candidate;
            break;
        }
    }

    LocalWorkspaceProject project;
    project.rootPath = url.string();
    project.folderName = url.filename().string();

    // An unreadable script does not reject the project; the searches below then simply have an
    // empty text to work on.
    const std::string script = readUTF8File(*buildScript).value_or(std::string());
    // The built app has to be looked up before the property list and the icon, since both prefer
    // what lies inside it.
    const std::optional<fs::path> builtApp = findBuiltApp(url);
    const auto plist = readBestInfoPlist(url, builtApp);

    project.bundleId = plistText(plist, "CFBundleIdentifier");
    if (!project.bundleId) project.bundleId = extractPlistString("CFBundleIdentifier", script);

    // The property list is asked for both keys before the script is searched, so its CFBundleName
    // wins over a CFBundleDisplayName in the script.
    std::optional<std::string> declaredName = plistText(plist, "CFBundleDisplayName");
    if (!declaredName) declaredName = plistText(plist, "CFBundleName");
    if (!declaredName) declaredName = extractPlistString("CFBundleDisplayName", script);
    if (!declaredName) declaredName = extractPlistString("CFBundleName", script);

    StringsTable chinese = AppScanner::readInfoPlistStrings(url / "Resources" / "zh-Hans.lproj" / "InfoPlist.strings");
    StringsTable english = AppScanner::readInfoPlistStrings(url / "Resources" / "en.lproj" / "InfoPlist.strings");
    project.displayNameZh = lookup(chinese, "CFBundleDisplayName");
    if (!project.displayNameZh) project.displayNameZh = lookup(chinese, "CFBundleName");
    std::optional<std::string> englishName = lookup(english, "CFBundleDisplayName");
    if (!englishName) englishName = lookup(english, "CFBundleName");
    // The English name falls back to the declared name and then to the folder's, so it is always
    // set. The Chinese name has no such fallback and may stay absent, which sorting and export
    // allow for.
    if (!englishName) englishName = declaredName;
    project.displayNameEn = englishName ? *englishName : project.folderName;

    // Here the script goes first, unlike for the identifier and the names: the property list is
    // asked only when the script declares no default version.
    project.declaredVersion = devengine::matchVersionDefault(script);
    if (!project.declaredVersion) {
        auto shortVersion = plistText(plist, "CFBundleShortVersionString");
        // "__VERSION__" and the like are a template's placeholders, not a version.
        if (shortVersion && shortVersion->find("__") == std::string::npos) project.declaredVersion = shortVersion;
    }

    // From most to least certain: the bundle that exists, the name the script mentions, then a
    // guess from the English name, such as "Foo.app" for "Foo".
    if (builtApp) {
        project.appBundleName = builtApp->filename().string();
    } else if (auto named = devengine::matchDistAppName(script)) {
        project.appBundleName = std::move(named);
    } else {
        project.appBundleName = project.displayNameEn + ".app";
    }

    project.iconPath = findBestIconPath(url, builtApp);
    project.tagline = extractTaglineFromReadme(url / "README.md");
    GitInfo git = inspectGitStatus(url);

    // The id comes from the folder name alone, "MyTool" giving "mytool". Renaming the folder
    // therefore changes it, and with it the bundle identifier that exportCatalog derives when none
    // is declared.
    project.id = text::lowercased(project.folderName);
    project.buildScriptPath = buildScript->string();
    if (dmgScript) project.dmgScriptPath = dmgScript->string();
    if (builtApp) project.builtAppPath = builtApp->string();
    project.gitBranch = std::move(git.branch);
    project.gitDirtyCount = git.dirtyCount;
    project.gitLastCommit = std::move(git.lastCommit);
    project.gitRemoteURL = std::move(git.remoteURL);
    return project;
}

// Entries arrive sorted by name, so with "A.app" and "B.app" in dist the first is taken on every
// call. The extension is compared without regard to case, and whether the entry is a folder is not
// tested.
std::optional<fs::path> LocalWorkspaceEngine::findBuiltApp(const fs::path& folder) {
    fs::path dist = folder / "dist";
    for (const auto& name : entryNames(dist, /*includeHidden=*/true, /*directoriesOnly=*/false)) {
        // The name ends up in the record as text, so one that is not UTF-8 is passed over in
        // favour of a later match.
        if (!isValidUTF8(name)) continue;
        if (text::lowercased(fs::path(name).extension().string()) == ".app") return dist / name;
    }
    return std::nullopt;
}

// The first candidate that can be read is used whole. Keys it lacks are not looked up in the next
// one; the caller turns to the build script for some of them instead.
std::optional<platform::PropertyListDictionary> LocalWorkspaceEngine::readBestInfoPlist(
    const fs::path& folder, const std::optional<fs::path>& builtAppURL) {
    std::vector<fs::path> candidates;
    if (builtAppURL) candidates.push_back(*builtAppURL / "Contents" / "Info.plist");
    candidates.push_back(folder / "Resources" / "Info.plist");
    candidates.push_back(folder / "Resources" / "Info.plist.template");
    for (const auto& candidate : candidates) {
        if (auto plist = platform::readPropertyListFile(candidate)) return plist;
    }
    return std::nullopt;
}

std::optional<std::string> LocalWorkspaceEngine::extractPlistString(std::string_view key, std::string_view text) {
    auto value = devengine::matchPlistString(key, text);
    if (!value) return std::nullopt;
    return text::trimmed(*value);
}

// Candidates are tried in order of preference, the built app's icon first, and only their
// existence is tested, not whether they hold an image.
std::optional<std::string> LocalWorkspaceEngine::findBestIconPath(const fs::path& folder,
                                                                  const std::optional<fs::path>& builtAppURL) {
    std::vector<fs::path> candidates;
    if (builtAppURL) candidates.push_back(*builtAppURL / "Contents" / "Resources" / "AppIcon.icns");
    candidates.push_back(folder / "Resources" / "AppIcon.icns");
    candidates.push_back(folder / "docs" / "icon.png");
    candidates.push_back(folder / "docs" / "assets" / "icon.png");
    for (const auto& candidate : candidates) {
        if (pathExists(candidate)) return candidate.string();
    }
    return std::nullopt;
}

// Takes the first README line that reads like a sentence; a line that is skipped or too short
// passes the search on to the next.
std::optional<std::string> LocalWorkspaceEngine::extractTaglineFromReadme(const fs::path& url) {
    auto content = readUTF8File(url);
    if (!content) return std::nullopt;
    // Starts of lines that are not prose: headings, HTML, images, linked badges, a language switch
    // and quotes. An ordinary link at the start of a line is not among them.
    constexpr std::string_view skippedStarts[] = {"#", "<", "![", "[!", "**简体中文**", ">"};
    for (std::string_view piece : devengine::splitAtNewlines(*content, 25)) {
        std::string line = text::trimmed(piece);
        if (line.empty()) continue;
        bool skipped = std::any_of(std::begin(skippedStarts), std::end(skippedStarts),
                                   [&](std::string_view start) { return line.rfind(start, 0) == 0; });
        if (skipped) continue;
        std::string plain;
        plain.reserve(line.size());
        for (std::size_t i = 0; i < line.size(); ++i) {
            // Removes the bold marks in pairs, so "**Fast** notes" becomes "Fast notes"; a single
            // asterisk is kept.
            if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
                ++i;
                continue;
            }
            plain += line[i];
        }
        plain = text::trimmed(plain);
        // Six characters are the least accepted: "Hello" is passed over, "Hello!" is taken. The
        // test comes after the marks are gone, so they do not count.
        if (text::characterCount(plain) > 5) return devengine::firstCharacters(plain, 120);
    }
    return std::nullopt;
}

// Any failure, from a git that does not start to a non-zero exit, gives none; a caller cannot tell
// the reasons apart.
std::optional<std::string> LocalWorkspaceEngine::runGit(const std::vector<std::string>& arguments,
                                                        const fs::path& folder) const {
    platform::ProcessOptions options;
    options.workingDirectory = folder;
    // A scan only reads: it must never hold the index lock against the
    // user's own git commands (status would otherwise refresh the index).
    options.environment = {{"GIT_OPTIONAL_LOCKS", "0"}};
    // The repository's own configuration may name a file-system monitor, a
    // command that status would run; a scan of a folder the user may not
    // trust runs nothing of it. (Command-line configuration outranks it.)
    options.environment["GIT_CONFIG_COUNT"] = "1";
    // Git reads as many numbered pairs as the count above says, starting at 0. A further setting
    // needs KEY_1 and VALUE_1 and a count of 2.
    options.environment["GIT_CONFIG_KEY_0"] = "core.fsmonitor";
    options.environment["GIT_CONFIG_VALUE_0"] = "false";
    auto outcome = processRunner_->run(gitPath_, arguments, options);
    // Cut-off output is refused as a whole, because part of a status listing would give a wrong
    // count of changes.
    if (!outcome || !outcome->succeeded() || outcome->standardOutputTruncated) return std::nullopt;
    if (!isValidUTF8(outcome->standardOutput)) return std::nullopt;
    return std::move(outcome->standardOutput);
}

LocalWorkspaceEngine::GitInfo LocalWorkspaceEngine::inspectGitStatus(const fs::path& folder) const {
    GitInfo info;
    // Only a folder with its own .git is asked, so a project in a subfolder of a larger repository
    // gets no git details. In a linked worktree .git is a file, which passes this test too.
    if (!pathExists(folder / ".git")) return info;
    auto trimmedOutput = [](std::optional<std::string> output) -> std::optional<std::string> {
        if (!output) return std::nullopt;
        return text::trimmed(*output);
    };
    // With a detached head git prints "HEAD" here, and that becomes the branch text.
    info.branch = trimmedOutput(runGit({"rev-parse", "--abbrev-ref", "HEAD"}, folder));
    std::string status = runGit({"status", "--porcelain"}, folder).value_or(std::string());
    for (std::string_view piece : devengine::splitAtNewlines(status)) {
        std::size_t first = piece.find_first_not_of(" \t");
        if (first != std::string_view::npos) ++info.dirtyCount;
    }
    info.lastCommit = trimmedOutput(runGit({"log", "-1", "--pretty=%h %s"}, folder));
    // Git fails when there is no remote called origin, which leaves the address absent.
    info.remoteURL = trimmedOutput(runGit({"remote", "get-url", "origin"}, folder));
    return info;
}

// Blocks until the script has ended and returns the path of the app in dist. Log lines are handed
// to onLogLine while the script runs, and the handler may be empty.
Expected<fs::path, WorkspaceBuildError> LocalWorkspaceEngine::buildProject(
    const LocalWorkspaceProject& project, const std::optional<std::string>& versionOverride,
    const LogLineHandler& onLogLine, std::shared_ptr<platform::ProcessGroup> processGroup) const {
    // The record may be older than the disk, so the script is looked for again before a shell is
    // started.
    if (!pathExists(project.buildScriptPath)) return unexpected(WorkspaceBuildError::scriptNotFound(project.buildScriptPath));

    // The splitter's callback and the output handler refer to these locals, so tail is declared
    // before lines and both must outlive the run.
    TailBuffer tail;
    devengine::OutputLineSplitter lines([&](std::string line) {
        tail.append(line);
        if (onLogLine) onLogLine(line);
    });

    platform::ProcessOptions options;
    options.workingDirectory = fs::path(project.rootPath);
    // An empty override counts as none: VERSION is then not set here, and a default in the script
    // can apply.
    if (versionOverride && !versionOverride->empty()) options.environment = {{"VERSION", *versionOverride}};
    // Error messages of the script pass through the same splitter, so they reach the log and the
    // tail that a failed build reports.
    options.mergeStandardError = true;
    // A chunk may end in the middle of a line; the splitter puts the pieces together before a line
    // is logged.
    options.onStandardOutput = [&](std::string_view chunk) { lines.feed(chunk); };
    // With a handle the script leads a group of its own, so it and whatever it
    // started can be ended together. Without one it stays in ours, so a
    // terminal's Ctrl-C still reaches it.
    options.processGroup = std::move(processGroup);

    auto outcome = processRunner_->run(shellPath_, {project.buildScriptPath}, options);
    if (!outcome) return unexpected(WorkspaceBuildError::fromProcessStart(std::move(outcome).error()));
    // The output has been read to its end: the last line may lack its newline.
    lines.finish();

    int status = outcome->terminationStatus();
    // The status is checked before dist is searched, since an app left there by an earlier build
    // would otherwise hide a failed one.
    if (status != 0) return unexpected(WorkspaceBuildError::buildFailed(status, tail.summary()));
    fs::path root(project.rootPath);
    if (auto app = findBuiltApp(root)) return *app;
    return unexpected(WorkspaceBuildError::builtAppNotFound((root / "dist").string()));
}

// A tool's own manifest is exported unchanged and wins over its local project; a tool with neither
// is left out. The order of the tools is kept.
ToolCatalog LocalWorkspaceEngine::exportCatalog(const std::vector<ManagedTool>& tools) const {
    ToolCatalog catalog;
    catalog.schemaVersion = 1;
    catalog.sourceId = CatalogSourceConfig::officialOrvane().id;
    catalog.name = "Orvane 官方工具源";
    catalog.homepage = std::string("https://") + config::kMakerHost + "/";
    catalog.updatedAt = currentTimestamp();
    for (const auto& tool : tools) {
        if (tool.manifest) {
            catalog.tools.push_back(*tool.manifest);
            continue;
        }
        if (!tool.localProject) continue;
        const LocalWorkspaceProject& project = *tool.localProject;
        ToolManifest manifest;
        manifest.id = project.id;
        // A project without a declared identifier gets one from its id: "mytool" becomes
        // "com.orvane.mytool".
        manifest.bundleId = project.bundleId ? *project.bundleId : "com.orvane." + project.id;
        // The Chinese text comes first in each pair and falls back to the English name. The
        // README's tagline goes into that first place, while the second holds just the English
        // name.
        manifest.name = LocalizedText{project.displayNameZh.value_or(project.displayNameEn), project.displayNameEn};
        manifest.tagline = LocalizedText{project.tagline.value_or(project.displayNameEn), project.displayNameEn};
        manifest.category = ToolCategory::developer;
        manifest.appBundleName = project.appBundleName.value_or(project.displayNameEn + ".app");
        manifest.repository = project.gitRemoteURL;
        manifest.license = "MIT";
        catalog.tools.push_back(std::move(manifest));
    }
    return catalog;
}

}  // namespace orvane
