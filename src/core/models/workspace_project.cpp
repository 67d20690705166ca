/*
 * Turns a workspace project record into a JSON object and back, and hashes it. Both directions use
 * the same 17 keys, each spelled like its member. The hash, decode and encode each list the fields
 * by hand, so a field added to the struct has to be added in all three places.
 */
#include "core/models/workspace_project.hpp"

#include "core/json/json_document.hpp"

namespace orvane {

// Takes in the same 17 fields that the defaulted == compares, so equal records hash alike. Hashing
// something that == ignores would break that.
std::size_t hashValue(const LocalWorkspaceProject& v) {
    return hashFields(v.id, v.rootPath, v.folderName, v.bundleId, v.appBundleName, v.displayNameZh, v.displayNameEn,
                      v.tagline, v.declaredVersion, v.buildScriptPath, v.dmgScriptPath, v.iconPath, v.builtAppPath,
                      v.gitBranch, v.gitDirtyCount, v.gitLastCommit, v.gitRemoteURL);
}

namespace json {

// The reader call follows the member's type: string() and int64() for plain members,
// optionalString() for std::optional ones. Making a member optional, or no longer so, means
// changing its call here too.
LocalWorkspaceProject JsonCodec<LocalWorkspaceProject>::decode(const Json& value, const Path& path) {
    ObjectReader r(value, path);
    LocalWorkspaceProject p;
    p.id = r.string("id");
    p.rootPath = r.string("rootPath");
    p.folderName = r.string("folderName");
    p.bundleId = r.optionalString("bundleId");
    p.appBundleName = r.optionalString("appBundleName");
    p.displayNameZh = r.optionalString("displayNameZh");
    p.displayNameEn = r.string("displayNameEn");
    p.tagline = r.optionalString("tagline");
    p.declaredVersion = r.optionalString("declaredVersion");
    p.buildScriptPath = r.string("buildScriptPath");
    p.dmgScriptPath = r.optionalString("dmgScriptPath");
    p.iconPath = r.optionalString("iconPath");
    p.builtAppPath = r.optionalString("builtAppPath");
    p.gitBranch = r.optionalString("gitBranch");
    p.gitDirtyCount = r.int64("gitDirtyCount");
    p.gitLastCommit = r.optionalString("gitLastCommit");
    p.gitRemoteURL = r.optionalString("gitRemoteURL");
    return p;
}

Json JsonCodec<LocalWorkspaceProject>::encode(const LocalWorkspaceProject& v) {
    ObjectWriter w;
    w.set("id", v.id);
    w.set("rootPath", v.rootPath);
    w.set("folderName", v.folderName);
    w.set("bundleId", v.bundleId);
    w.set("appBundleName", v.appBundleName);
    w.set("displayNameZh", v.displayNameZh);
    w.set("displayNameEn", v.displayNameEn);
    w.set("tagline", v.tagline);
    w.set("declaredVersion", v.declaredVersion);
    w.set("buildScriptPath", v.buildScriptPath);
    w.set("dmgScriptPath", v.dmgScriptPath);
    w.set("iconPath", v.iconPath);
    w.set("builtAppPath", v.builtAppPath);
    w.set("gitBranch", v.gitBranch);
    w.set("gitDirtyCount", v.gitDirtyCount);
    w.set("gitLastCommit", v.gitLastCommit);
    w.set("gitRemoteURL", v.gitRemoteURL);
    return w.take();
}

}  // namespace json
}  // namespace orvane
