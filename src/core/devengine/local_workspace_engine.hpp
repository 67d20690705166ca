#pragma once
// Developer mode: local source projects in the user's workspace folders.
//
// A project is a direct subfolder of a workspace folder holding "Package.swift"
// and a build script ("scripts/build-app.sh" or "scripts/package.sh"). The
// engine reads what each project declares (identifier, names, version, icon,
// tagline, last built bundle in "dist") and its git state, runs its build
// script, and turns a tool list into a catalog document.
//
// The engine keeps nothing between calls: every scan reads the disk and runs
// git afresh. Every operation is synchronous and may run on any thread;
// concurrent calls do not interfere. Scans and the export never fail. Nothing
// the engine puts into a record is invalid UTF-8 (a folder whose name is not
// valid UTF-8 is not listed; bad bytes in texts read from files become U+FFFD),
// so writing the records as JSON cannot fail.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/expected.hpp"
#include "core/devengine/workspace_build_error.hpp"
#include "core/models/catalog.hpp"
#include "core/models/managed_tool.hpp"
#include "core/models/workspace_project.hpp"
#include "core/platform/process/process_runner.hpp"
#include "core/platform/property_list.hpp"

namespace orvane {

inline constexpr const char* kGitToolPath = "/usr/bin/git";
inline constexpr const char* kBuildShellPath = "/bin/bash";

class LocalWorkspaceEngine {
public:
    // Git state of one project folder. Empty: no branch, 0, no commit, no remote.
    struct GitInfo {
        std::optional<std::string> branch;
        std::int64_t dirtyCount = 0;
        std::optional<std::string> lastCommit;
        std::optional<std::string> remoteURL;

        friend bool operator==(const GitInfo&, const GitInfo&) = default;
    };

    // Called once per build output line (trimmed, never blank), in output
    // order, on the thread that called buildProject, never concurrently.
    using LogLineHandler = std::function<void(const std::string& line)>;

    // Absent dependencies: posix_spawn, "/usr/bin/git", "/bin/bash".
    explicit LocalWorkspaceEngine(std::shared_ptr<const platform::ProcessRunner> processRunner = nullptr,
                                  std::filesystem::path gitPath = kGitToolPath,
                                  std::filesystem::path shellPath = kBuildShellPath);

    // The projects in the direct, non-hidden subfolders of each path (a
    // leading "~" expanded), each folder once (by normalized path, first path
    // wins), sorted Finder-like by Chinese name when present, else English
    // name; ties keep the order found. A path that cannot be listed adds
    // nothing. Runs up to four git queries per project on this thread.
    std::vector<LocalWorkspaceProject> scanWorkspaces(const std::vector<std::string>& paths) const;

    // One folder; nullopt when it holds no "Package.swift" or no build script.
    std::optional<LocalWorkspaceProject> inspectProjectDirectory(const std::filesystem::path& url) const;

    // Runs the project's build script with "/bin/bash", the project folder as
    // working directory and "VERSION" set to `versionOverride` when that is
    // given and not empty. Standard output and standard error share one pipe;
    // every non-blank output line reaches `onLogLine` before this returns, and
    // none after. Blocks until the script and everything still holding its
    // output have finished: there is no time limit. With `processGroup` the
    // script leads a process group of its own, which the caller can end (with
    // whatever the script started) from another thread through
    // ProcessGroup::terminate(), for example when the app quits; without it
    // the script stays in the caller's group, so a terminal's Ctrl-C reaches
    // it. Returns the first "*.app" entry of the project's "dist" folder
    // (extension in any letter case).
    Expected<std::filesystem::path, WorkspaceBuildError> buildProject(
        const LocalWorkspaceProject& project, const std::optional<std::string>& versionOverride,
        const LogLineHandler& onLogLine, std::shared_ptr<platform::ProcessGroup> processGroup = nullptr) const;

    // The tools in order: a catalog tool's manifest unchanged, a local-only
    // project's manifest made from the project, tools with neither left out.
    // Reads and writes nothing. updatedAt is the time of the call.
    ToolCatalog exportCatalog(const std::vector<ManagedTool>& tools) const;

    // The first entry of <folder>/dist (hidden ones included, by name) whose
    // extension lower-cased is "app"; nullopt when there is none or "dist"
    // cannot be listed. Entries whose name is not valid UTF-8 are passed over.
    static std::optional<std::filesystem::path> findBuiltApp(const std::filesystem::path& folder);

    // The first that parses as a dictionary of: the built app's
    // Contents/Info.plist, Resources/Info.plist, Resources/Info.plist.template.
    static std::optional<platform::PropertyListDictionary> readBestInfoPlist(
        const std::filesystem::path& folder, const std::optional<std::filesystem::path>& builtAppURL);

    // The trimmed content of the first `<key>KEY</key> <string>VALUE</string>`
    // in property-list text a build script writes inline. A value holding "$"
    // (a shell variable) or "<", or an empty one, does not count.
    static std::optional<std::string> extractPlistString(std::string_view key, std::string_view text);

    // The first that exists of the built app's Contents/Resources/AppIcon.icns,
    // Resources/AppIcon.icns, docs/icon.png, docs/assets/icon.png.
    static std::optional<std::string> findBestIconPath(const std::filesystem::path& folder,
                                                       const std::optional<std::filesystem::path>& builtAppURL);

    // The first of the README's first 25 lines that is not a heading, HTML,
    // image, admonition, language switch or quote and, with "**" removed and
    // trimmed, has more than 5 characters: its first 120 characters.
    static std::optional<std::string> extractTaglineFromReadme(const std::filesystem::path& url);

    // Standard output of git with exactly these arguments in `folder`;
    // nullopt when git cannot start, exits non-zero or prints invalid UTF-8.
    // Runs with GIT_OPTIONAL_LOCKS=0, so a query never takes the index lock,
    // and with the repository's file-system monitor command switched off.
    std::optional<std::string> runGit(const std::vector<std::string>& arguments,
                                      const std::filesystem::path& folder) const;

    // Branch, uncommitted entries, last commit and origin address, in four
    // queries one after another; the empty value, without starting git, when
    // the folder holds no ".git".
    GitInfo inspectGitStatus(const std::filesystem::path& folder) const;

private:
    std::shared_ptr<const platform::ProcessRunner> processRunner_;
    std::filesystem::path gitPath_;
    std::filesystem::path shellPath_;
};

}  // namespace orvane
