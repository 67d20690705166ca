/*
 * Holds the paths, names, scripts and git details of one project as a plain value that owns its
 * strings, with equality, a hash and a JSON codec over the same fields. Details that may be
 * unknown are std::optional, so "not known" stays distinct from an empty text.
 */
#pragma once
// One local source project of a tool, as the workspace scan sees it. In memory only.

#include <cstdint>
#include <optional>
#include <string>

#include "core/base/hashing.hpp"
#include "core/json/json_codec.hpp"

namespace orvane {

struct LocalWorkspaceProject {
    std::string id;
    std::string rootPath;
    std::string folderName;
    std::optional<std::string> bundleId;
    std::optional<std::string> appBundleName;
    std::optional<std::string> displayNameZh;
    std::string displayNameEn;
    std::optional<std::string> tagline;
    std::optional<std::string> declaredVersion;
    std::string buildScriptPath;
    std::optional<std::string> dmgScriptPath;
    std::optional<std::string> iconPath;
    std::optional<std::string> builtAppPath;
    std::optional<std::string> gitBranch;
    // Needs its initializer: decode starts from a default-made record, and an integer member
    // without one would hold an indeterminate value until it is set.
    std::int64_t gitDirtyCount = 0;
    std::optional<std::string> gitLastCommit;
    std::optional<std::string> gitRemoteURL;

    friend bool operator==(const LocalWorkspaceProject&, const LocalWorkspaceProject&) = default;
};

std::size_t hashValue(const LocalWorkspaceProject& v);

namespace json {
template <>
struct JsonCodec<LocalWorkspaceProject> {
    static LocalWorkspaceProject decode(const Json& value, const Path& path);
    static Json encode(const LocalWorkspaceProject& value);
};
}  // namespace json

}  // namespace orvane

ORVANE_STD_HASH(orvane::LocalWorkspaceProject);
