#pragma once
// Shared by the kill and concurrency tests: a home folder in which the real
// `orvane` installs fixture apps served over loopback HTTP, digests of whole
// bundle trees, and the checks of what the data directory may hold.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli_run.hpp"
#include "core/models/audit_entry.hpp"
#include "core/models/backup_index.hpp"
#include "support/http/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace orvane::testing {

// A digest of a whole tree: every path below it with its type, permission
// bits and content (a link's target), in order. Empty when nothing is there.
std::string treeDigest(const std::filesystem::path& root);

struct RunResult {
    std::optional<int> exitCode;
    std::optional<int> signal;
    std::string out;
    std::string err;
};

// Runs `program` (the real CLI unless given) in the home with extra
// environment variables.
RunResult runIn(const CliHome& home, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extraEnvironment = {},
                const std::filesystem::path& program = ORVANE_CLI);

// A tool the catalog offers. Rollback refreshes locally, so only the two
// built-in tools can be rolled back through the CLI; the other tests use a
// tool of their own whose bundle identifier no other test's app has (an
// install quits every running app of its identifier).
struct ToolShape {
    std::string id;
    std::string bundleId;
    std::string bundleName;
};
inline const ToolShape kFennic{"fennic", "app.fennic.mac", "Fennic.app"};
inline const ToolShape kPintra{"pintra", "app.pintra.mac", "Pintra.app"};
// "faulty", with an identifier unique to this process and call.
ToolShape uniqueTool();

class ReliabilityHome {
public:
    explicit ReliabilityHome(const std::filesystem::path& root);

    CliHome home;
    LoopbackServer server{LoopbackServer::Scheme::http};

    // Builds (once) the bundle of a version, with several files and an
    // incompressible payload of several download blocks, and offers it in the
    // catalog as the tool's current release (one current release per tool).
    void publish(const ToolShape& tool, const std::string& version);
    // The tree digest of the bundle of a published version.
    const std::string& digestOf(const ToolShape& tool, const std::string& version) const;
    // The published version whose bundle has this tree digest, or "".
    std::string versionWithDigest(const ToolShape& tool, const std::string& digest) const;
    void writePreferences(int maxBackups) const;

    std::filesystem::path target(const ToolShape& tool) const { return home.applications() / tool.bundleName; }
    std::filesystem::path data() const { return home.dataDirectory(); }

    // The index as the file holds it: nullopt when it does not decode
    // strictly; the empty index when there is no file.
    std::optional<BackupIndex> readIndex() const;
    std::optional<AuditLog> readAudit() const;

    // Problems with the data directory and the applications folder at rest:
    // an index entry without its complete folder, a folder under "Backups"
    // without its entry, a stage copy, staging folder, journal or temporary
    // file left behind. Empty when all is well.
    std::vector<std::string> problemsAtRest() const;
    // Every path that a journal left in "Cache" names (stage and backup paths).
    std::vector<std::filesystem::path> journalPaths() const;

    // SIGKILL to every process whose executable lies inside the home folder
    // (relaunched fixture apps).
    void killAppsInside() const;

private:
    std::map<std::string, std::string> digests_;  // "<id>@<version>"
    std::map<std::string, ToolManifest> catalogEntries_;
    std::map<std::string, std::string> releaseOf_;
    std::filesystem::path root_;
    void writeCatalog();
};

}  // namespace orvane::testing
