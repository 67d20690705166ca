/*
 * Publishes generated app bundles on a local server, runs a program against them in a home folder,
 * and inspects what is left on disk. Publishing builds a bundle, records its tree digest under
 * "id@version", serves the zip and then the catalog, so it comes before any lookup by digest or
 * version. A test later digests the installed target and maps it back to a version, which shows
 * whether a whole bundle is in place. The checks at rest compare the backup index with the
 * folders, and are meant for when no command is still running, since its working files would count
 * as left behind.
 */
#include "reliability_fixture.hpp"

#include <openssl/evp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include "core/base/hex.hpp"
#include "core/installer/install_journal.hpp"
#include "core/json/json_document.hpp"
#include "core/platform/process/process_runner.hpp"
#include "support/archive/archive_writer.hpp"

namespace orvane::testing {

namespace fs = std::filesystem;

namespace {

// Four download blocks and a part of a fifth, so a kill can come after the
// first block and after one in the middle.
constexpr std::size_t kPayloadBytes = 4 * 64 * 1024 + 1000;

// The standard fixes the sequence of mt19937, so the same seed and size give the same bytes. Each
// byte is the low eight bits of one draw.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Directory iteration has no set order, so the paths are sorted to make digests repeatable. Links
// to folders are listed but not entered. A missing root gives an empty list, and an error on the
// way ends the walk with what was found so far.
std::vector<fs::path> sortedTree(const fs::path& root) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool hasPart(const fs::path& path, const std::string& part) {
    return path.filename().string().find(part) != std::string::npos;
}

}  // namespace

std::string treeDigest(const fs::path& root) {
    struct stat top {};
    // lstat describes a link itself, so a root that is a link is digested by its target text and
    // not by what it points to.
    if (::lstat(root.c_str(), &top) != 0) return {};
    std::string listing;
    std::vector<fs::path> paths{root};
    if (S_ISDIR(top.st_mode)) {
        for (const auto& p : sortedTree(root)) paths.push_back(p);
    }
    for (const auto& path : paths) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) continue;
        // Relative paths keep the digest the same wherever the tree lies; times and owners are
        // left out. A NUL cannot occur in a path, so it ends the fields clearly: a 0644 file
        // "notes.txt" gives "notes.txt", NUL, "33188" (octal 100644), NUL, then its content.
        listing += path.lexically_relative(root).string() + '\0' + std::to_string(info.st_mode) + '\0';
        if (S_ISREG(info.st_mode)) {
            listing += readFile(path);
        } else if (S_ISLNK(info.st_mode)) {
            listing += fs::read_symlink(path).string();
        }
        listing += '\0';
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(listing.data(), listing.size(), out, &length, EVP_sha256(), nullptr);
    return lowerHex(std::string_view(reinterpret_cast<const char*>(out), length));
}

RunResult runIn(const CliHome& home, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& extraEnvironment, const fs::path& program) {
    platform::ProcessOptions options;
    options.environment = home.environment();
    // Applied after the home's own variables, so an extra one with the same name wins.
    for (const auto& [name, value] : extraEnvironment) options.environment[name] = value;
    // A guard against a hang, far above any run; never a measure of speed.
    options.timeLimit = std::chrono::minutes(3);
    auto outcome = platform::PosixProcessRunner().run(program, arguments, options);
    // Throws only when the runner gives no outcome at all; an exit code or a signal is handed back
    // for the test to judge.
    if (!outcome) throw std::runtime_error(outcome.error().description());
    return {outcome->exitCode, outcome->terminationSignal, std::move(outcome->standardOutput),
            std::move(outcome->standardError)};
}

ToolShape uniqueTool() {
    // The process id separates test programs running side by side and the counter separates calls
    // within one: process 4211 gets "p4211n0", then "p4211n1". The id and bundle name stay the
    // same, so two such tools in one home would share keys and target.
    static std::atomic<int> next{0};
    return {"faulty", "test.orvane.faults.p" + std::to_string(::getpid()) + "n" + std::to_string(next++), "Faulty.app"};
}

ReliabilityHome::ReliabilityHome(const fs::path& root) : home(root), root_(root) {}

void ReliabilityHome::publish(const ToolShape& tool, const std::string& version) {
    const std::string key = tool.id + "@" + version;
    const fs::path stage = root_ / "published" / key;
    const std::string url = "/" + key + ".zip";
    // A version already built is not built again, but the code below still makes it the current
    // release, so an older version can be offered once more.
    if (!digests_.count(key)) {
        const std::string nameEn = fs::path(tool.bundleName).stem().string();
        const fs::path bundle =
            writeAppBundle(stage, {tool.bundleName, tool.bundleId, version, nameEn, nameEn + "中文"}, ORVANE_FIXTURE_APP);
        const fs::path resources = bundle / "Contents" / "Resources";
        fs::create_directories(resources);
        // Seeding from the key gives versions different payloads, so their digests can be told
        // apart.
        const unsigned seed = static_cast<unsigned>(std::hash<std::string>{}(key));
        writeFile(resources / "payload.bin", randomBytes(kPayloadBytes, seed));
        writeFile(resources / "notes.txt", "v" + version + "\n");
        writeFile(resources / "more.bin", randomBytes(3000, seed + 1));
        fs::create_symlink("notes.txt", resources / "current.txt");
        // Taken before the zip is written, so it describes the source tree that an installed copy
        // must match, modes and link included.
        digests_[key] = treeDigest(bundle);
        const std::string sha = writeZippedBundle(bundle, stage / "release.zip");
        server.serve(url, readFile(stage / "release.zip"), 200, "application/zip");
        releaseOf_[key] = sha;
    }
    const std::string nameEn = fs::path(tool.bundleName).stem().string();
    // Keyed by tool id, so a new version replaces the tool's previous entry while other tools keep
    // theirs.
    catalogEntries_.insert_or_assign(tool.id, catalogEntry(tool.id, tool.bundleId, nameEn + "中文", nameEn,
                                                           tool.bundleName,
                                                           zipRelease(version, server.url(url), releaseOf_[key])));
    writeCatalog();
}

void ReliabilityHome::writeCatalog() {
    std::vector<ToolManifest> tools;
    for (const auto& [id, manifest] : catalogEntries_) tools.push_back(manifest);
    server.serve("/catalog.json", catalogDocument(tools));
}

// Throws std::out_of_range for a version that was not published in this home.
const std::string& ReliabilityHome::digestOf(const ToolShape& tool, const std::string& version) const {
    return digests_.at(tool.id + "@" + version);
}

std::string ReliabilityHome::versionWithDigest(const ToolShape& tool, const std::string& digest) const {
    for (const auto& [key, value] : digests_) {
        if (value == digest && key.starts_with(tool.id + "@")) return key.substr(tool.id.size() + 1);
    }
    return {};
}

void ReliabilityHome::writePreferences(int maxBackups) const {
    AppPreferences preferences = localPreferences({catalogSource("loopback", "回环源", server.url("/catalog.json"))});
    preferences.maxBackupsPerTool = maxBackups;
    home.writePreferences(preferences);
}

std::optional<BackupIndex> ReliabilityHome::readIndex() const {
    const fs::path file = data() / "backups-index.json";
    if (!fs::exists(file)) return BackupIndex::empty();
    auto index = json::decodeDocument<BackupIndex>(readFile(file));
    if (!index) return std::nullopt;
    return *index;
}

// A missing file gives an empty log and one that does not decode gives nullopt, so a test can tell
// "nothing logged" from "damaged".
std::optional<AuditLog> ReliabilityHome::readAudit() const {
    const fs::path file = data() / "audit-log.json";
    if (!fs::exists(file)) return AuditLog{};
    auto log = json::decodeDocument<AuditLog>(readFile(file));
    if (!log) return std::nullopt;
    return *log;
}

std::vector<std::string> ReliabilityHome::problemsAtRest() const {
    std::vector<std::string> problems;
    auto index = readIndex();
    if (!index) return {"the index does not decode"};
    std::set<fs::path> recorded;
    std::set<std::string> ids;
    for (const auto& s : index->snapshots) {
        if (!ids.insert(s.id).second) problems.push_back("snapshot recorded twice: " + s.id);
        const fs::path bundle = s.backupPath;
        // A snapshot's folder is the parent of its bundle, two levels below "Backups"; the walk
        // further down looks up folders at that same depth.
        recorded.insert(bundle.parent_path());
        if (!fs::is_directory(bundle)) {
            problems.push_back("snapshot without its bundle: " + s.backupPath);
        } else if (fs::path(s.backupPath).filename() != s.appBundleName) {
            problems.push_back("snapshot under another name: " + s.backupPath);
        }
    }
    const fs::path backups = data() / "Backups";
    std::error_code ec;
    for (fs::directory_iterator owner(backups, ec), end; !ec && owner != end; owner.increment(ec)) {
        for (fs::directory_iterator snapshot(owner->path(), ec); !ec && snapshot != end; snapshot.increment(ec)) {
            if (!recorded.count(snapshot->path())) problems.push_back("unrecorded backup folder: " + snapshot->path().string());
        }
    }
    ec.clear();
    for (const auto& path : sortedTree(data())) {
        // This search covers the whole data directory, backed-up bundles included, so a fixture
        // file with such a name would be reported too.
        if (hasPart(path, ".tmp") || hasPart(path, ".partial-") || hasPart(path, ".journal") ||
            path.filename().string().starts_with("staging-") || hasPart(path, ".stage-")) {
            problems.push_back("left behind: " + path.string());
        }
    }
    for (fs::directory_iterator it(home.applications(), ec), end; !ec && it != end; it.increment(ec)) {
        if (hasPart(it->path(), ".stage-") || hasPart(it->path(), ".partial-")) {
            problems.push_back("left behind: " + it->path().string());
        }
    }
    return problems;
}

std::vector<fs::path> ReliabilityHome::journalPaths() const {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (fs::directory_iterator it(data() / "Cache", ec), end; !ec && it != end; it.increment(ec)) {
        if (!installer::InstallJournal::isJournalName(it->path().filename().string())) continue;
        // A journal that cannot be claimed is skipped. A claimed one is released after its entries
        // are read.
        auto journal = installer::InstallJournal::claim(it->path());
        if (!journal) continue;
        for (const auto& entry : journal->entries()) {
            paths.push_back(entry.stagePath);
            if (entry.snapshot) paths.push_back(entry.snapshot->backupPath);
        }
        journal->release();
    }
    return paths;
}

void ReliabilityHome::killAppsInside() const {
    // The closing slash keeps a sibling out: "/tmp/h1/" does not match a program under
    // "/tmp/h12/".
    const std::string prefix = root_.string() + "/";
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const pid_t pid = std::stoi(name);
        // The descriptor is opened before the executable is read and stays tied to this one
        // process. If it exits and its number is reused, the signal fails instead of hitting the
        // newcomer.
        const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0) continue;
        std::error_code linkError;
        const std::string exe = fs::read_symlink(it->path() / "exe", linkError).string();
        if (!linkError && exe.starts_with(prefix)) ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
        ::close(pidfd);
    }
}

}  // namespace orvane::testing
