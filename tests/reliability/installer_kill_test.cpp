// The real `orvane` killed (SIGKILL, through the test build's named fault
// points) at each step of an install, an update, an update over a running
// app and a rollback; then the same command run again. Right after the kill
// the target holds a whole bundle (or nothing where nothing was) and the
// replaced bundle is still somewhere the installer knows of; after the rerun
// everything is in place and nothing is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "reliability_fixture.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

// updateAcrossDevices: the data directory on another file system (/dev/shm),
// so the old bundle's move to "Backups" is a copy.
enum class Scenario { freshInstall, update, updateRunning, rollback, updateAcrossDevices };

const char* scenarioName(Scenario s) {
    switch (s) {
        case Scenario::freshInstall: return "FreshInstall";
        case Scenario::update: return "Update";
        case Scenario::updateRunning: return "UpdateRunning";
        case Scenario::rollback: return "Rollback";
        case Scenario::updateAcrossDevices: return "UpdateAcrossDevices";
    }
    return "";
}

struct KillCase {
    Scenario scenario;
    std::string point;
    int hit = 1;
    // The point lies on one of two paths, depending on whether the file
    // system can exchange two names in one step.
    bool pathDependent = false;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << scenarioName(c.scenario) << " " << c.point << ":" << c.hit; }

std::string caseName(const ::testing::TestParamInfo<KillCase>& info) {
    std::string point = info.param.point;
    for (char& c : point) {
        if (c == '-') c = '_';
    }
    return std::string(scenarioName(info.param.scenario)) + "_" + point + "_" + std::to_string(info.param.hit);
}

std::vector<KillCase> allCases() {
    std::vector<KillCase> cases;
    // Downloads are four blocks and a bit: hit 1 is after the first, 3 in the
    // middle. A download's unpacked copy moves to the stage in one rename
    // (copied, file by file, only across file systems).
    const std::vector<std::pair<std::string, int>> fetch = {
        {"download", 1}, {"download", 3}, {"digest", 1}, {"unpack", 1}, {"unpack", 5}, {"stage-move", 1}};
    const std::vector<std::pair<std::string, int>> replace = {
        {"journal-append", 1}, {"quit-app", 1},    {"journal-append", 2}, {"backup-move", 1}, {"backup-move", 2},
        {"index-write", 1},    {"index-write", 2}, {"prune", 1}};
    for (const auto& [point, hit] : fetch) cases.push_back({Scenario::freshInstall, point, hit});
    cases.push_back({Scenario::freshInstall, "journal-append", 1});
    cases.push_back({Scenario::freshInstall, "quit-app", 1});
    cases.push_back({Scenario::freshInstall, "rename", 1});
    for (Scenario s : {Scenario::update, Scenario::updateRunning}) {
        for (const auto& [point, hit] : fetch) cases.push_back({s, point, hit});
        for (const auto& [point, hit] : replace) cases.push_back({s, point, hit});
        cases.push_back({s, "exchange", 1, true});
        cases.push_back({s, "rename", 1, true});
    }
    // Bundles hold six files: copy hit 2 is mid-copy.
    cases.push_back({Scenario::rollback, "rollback", 1});
    cases.push_back({Scenario::rollback, "stage-copy", 1});
    cases.push_back({Scenario::rollback, "stage-copy", 2});
    for (const auto& [point, hit] : replace) cases.push_back({Scenario::rollback, point, hit});
    cases.push_back({Scenario::rollback, "exchange", 1, true});
    cases.push_back({Scenario::rollback, "rename", 1, true});
    // Six files: hit 1 is before the move, 2 to 7 after each file copied, 8 after it.
    for (int hit : {1, 2, 5, 7, 8}) cases.push_back({Scenario::updateAcrossDevices, "backup-move", hit});
    // The unpacked copy in "Cache" reaches the stage as a copy there.
    for (int hit : {1, 3}) cases.push_back({Scenario::updateAcrossDevices, "stage-copy", hit});
    cases.push_back({Scenario::updateAcrossDevices, "journal-append", 2});
    cases.push_back({Scenario::updateAcrossDevices, "index-write", 2});
    cases.push_back({Scenario::updateAcrossDevices, "prune", 1});
    return cases;
}

std::string describe(const RunResult& r) {
    std::ostringstream out;
    out << "exit " << (r.exitCode ? std::to_string(*r.exitCode) : "-") << ", signal "
        << (r.signal ? std::to_string(*r.signal) : "-") << "\nout:\n" << r.out << "err:\n" << r.err;
    return out.str();
}

bool traceHas(const fs::path& trace, const std::string& point) {
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line == point) return true;
    }
    return false;
}

class InstallerKills : public ::testing::TestWithParam<KillCase> {
protected:
    TempDir dir;
    ReliabilityHome h{dir.path()};
    std::unique_ptr<RunningApp> app;

    fs::path otherDevice;

    void TearDown() override {
        app.reset();
        h.killAppsInside();
        if (!otherDevice.empty()) fs::remove_all(otherDevice);
    }

    // Puts the data directory on /dev/shm; false when that is the same file
    // system as the applications folder or cannot be used.
    bool moveDataToOtherDevice() {
        struct stat shm {};
        struct stat here {};
        std::string pattern = "/dev/shm/orvane-kill-XXXXXX";
        if (::stat("/dev/shm", &shm) != 0 || ::stat(dir.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev ||
            ::mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        otherDevice = pattern;
        fs::create_directories(h.home.dataHome().parent_path());
        fs::create_symlink(otherDevice, h.home.dataHome());
        return true;
    }

    void runToEnd(const std::vector<std::string>& arguments) {
        const RunResult r = runIn(h.home, arguments);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
    }
};

TEST_P(InstallerKills, KilledRunLeavesAWholeBundleAndTheRerunCompletes) {
    const KillCase& c = GetParam();
    if (c.scenario == Scenario::updateAcrossDevices && !moveDataToOtherDevice()) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const ToolShape tool = c.scenario == Scenario::rollback ? kFennic : uniqueTool();
    // One snapshot per tool, so every replacement also prunes one.
    h.writePreferences(1);

    std::vector<std::string> command;
    std::string before;  // the version at the target before the killed run; "" for none
    std::string after;   // the version the command puts there
    std::size_t finishedRuns = 0;
    if (c.scenario == Scenario::freshInstall) {
        h.publish(tool, "2.0.0");
        command = {"install", tool.id};
        after = "2.0.0";
    } else {
        h.publish(tool, "1.0.0");
        runToEnd({"install", tool.id});
        h.publish(tool, "1.5.0");
        runToEnd({"update", tool.id});
        finishedRuns = 2;
        before = "1.5.0";
        after = "2.0.0";
        h.publish(tool, "2.0.0");
        if (c.scenario == Scenario::rollback) {
            runToEnd({"update", tool.id});
            finishedRuns = 3;
            command = {"rollback", tool.id};
            before = "2.0.0";
            after = "1.5.0";
        } else {
            command = {"update", tool.id};
        }
    }
    if (HasFatalFailure()) return;
    if (c.scenario == Scenario::updateRunning) {
        app = std::make_unique<RunningApp>(h.target(tool) / "Contents" / "MacOS" / "Faulty");
    }
    ASSERT_EQ(h.readAudit()->size(), finishedRuns);

    const fs::path trace = dir / "trace";
    const RunResult killed = runIn(h.home, command,
                                   {{"ORVANE_FAULT_POINT", c.point + ":" + std::to_string(c.hit)},
                                    {"ORVANE_FAULT_TRACE", trace.string()}});
    if (c.pathDependent && !killed.signal && !traceHas(trace, c.point)) {
        GTEST_SKIP() << c.point << " is not on this file system's path";
    }
    ASSERT_EQ(killed.signal, SIGKILL) << describe(killed);

    // Right after the kill.
    const std::string atTarget = treeDigest(h.target(tool));
    const std::string versionAtTarget = h.versionWithDigest(tool, atTarget);
    std::string replacedAt = "-";
    if (before.empty()) {
        EXPECT_TRUE(atTarget.empty() || versionAtTarget == after) << "target holds a partial bundle";
    } else {
        EXPECT_TRUE(versionAtTarget == before || versionAtTarget == after) << "target holds a partial bundle";
        // The replaced bundle: at the target, in an indexed snapshot, or named by a journal.
        const std::string& replaced = h.digestOf(tool, before);
        auto index = h.readIndex();
        ASSERT_TRUE(index) << "the index does not decode after the kill";
        if (atTarget == replaced) replacedAt = "target";
        for (const auto& s : index->snapshots) {
            if (replacedAt == "-" && treeDigest(s.backupPath) == replaced) replacedAt = "indexed snapshot";
        }
        for (const auto& p : h.journalPaths()) {
            if (replacedAt == "-" && treeDigest(p) == replaced) replacedAt = "named by the journal";
        }
        EXPECT_NE(replacedAt, "-") << "the replaced bundle v" << before << " is lost";
    }
    EXPECT_EQ(h.readAudit()->size(), finishedRuns) << "a killed run wrote an audit entry";

    // The same command again.
    const RunResult rerun = runIn(h.home, command);
    EXPECT_EQ(rerun.exitCode, 0) << describe(rerun);
    const std::string finalVersion = h.versionWithDigest(tool, treeDigest(h.target(tool)));
    if (c.scenario == Scenario::rollback && versionAtTarget == after) {
        // The killed rollback had already swapped: the rerun rolls back once more.
        EXPECT_TRUE(finalVersion == before || finalVersion == after) << finalVersion;
    } else {
        EXPECT_EQ(finalVersion, after);
    }
    for (const auto& problem : h.problemsAtRest()) ADD_FAILURE() << problem;
    auto audit = h.readAudit();
    ASSERT_TRUE(audit);
    EXPECT_EQ(audit->size(), finishedRuns + 1) << rerun.out;
    std::cout << "[ figures  ] " << scenarioName(c.scenario) << " " << c.point << ":" << c.hit
              << " | after the kill: target " << (versionAtTarget.empty() ? "empty" : "v" + versionAtTarget)
              << ", replaced bundle " << replacedAt << " | rerun exit "
              << (rerun.exitCode ? std::to_string(*rerun.exitCode) : "-") << ", target v" << finalVersion
              << ", problems " << h.problemsAtRest().size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Points, InstallerKills, ::testing::ValuesIn(allCases()), caseName);

}  // namespace
}  // namespace orvane::testing

namespace orvane::testing {
namespace {

// clearBackups (the CLI has no command for it; the engine driver runs it)
// killed after its index write and after its first removal, then run again.
class ClearBackupsKills : public ::testing::TestWithParam<int> {
protected:
    TempDir dir;
    ReliabilityHome h{dir.path()};
    void TearDown() override { h.killAppsInside(); }
};

TEST_P(ClearBackupsKills, KilledClearLeavesNoFolderWithoutItsEntry) {
    const ToolShape& tool = kFennic;
    h.writePreferences(3);
    for (const char* version : {"1.0.0", "1.5.0", "2.0.0"}) {
        h.publish(tool, version);
        const RunResult r = runIn(h.home, {std::string(version) == "1.0.0" ? "install" : "update", tool.id});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    ASSERT_EQ(h.readIndex()->snapshots.size(), 2u);

    const RunResult killed = runIn(h.home, {"clear-backups", tool.bundleId},
                                   {{"ORVANE_FAULT_POINT", "clear-backups:" + std::to_string(GetParam())}},
                                   ORVANE_ENGINE_DRIVER);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;
    EXPECT_TRUE(h.readIndex()) << "the index does not decode after the kill";
    EXPECT_EQ(h.versionWithDigest(tool, treeDigest(h.target(tool))), "2.0.0");

    const RunResult rerun = runIn(h.home, {"clear-backups", tool.bundleId}, {}, ORVANE_ENGINE_DRIVER);
    EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
    EXPECT_TRUE(h.readIndex()->snapshots.empty());
    for (const auto& problem : h.problemsAtRest()) ADD_FAILURE() << problem;
    std::cout << "[ figures  ] ClearBackups clear-backups:" << GetParam() << " | rerun exit "
              << (rerun.exitCode ? std::to_string(*rerun.exitCode) : "-") << ", snapshots left "
              << h.readIndex()->snapshots.size() << ", problems " << h.problemsAtRest().size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Points, ClearBackupsKills, ::testing::Values(1, 2));

}  // namespace
}  // namespace orvane::testing

namespace orvane::testing {
namespace {

// An uninstall with purge (through the engine driver) killed after the quit
// and after the move to the Trash, then run again: the bundle is whole at the
// target or whole in the Trash, and the backups stay consistent.
class UninstallKills : public ::testing::TestWithParam<std::string> {
protected:
    TempDir dir;
    ReliabilityHome h{dir.path()};
    void TearDown() override { h.killAppsInside(); }
};

TEST_P(UninstallKills, KilledUninstallLosesNothing) {
    const ToolShape& tool = kFennic;
    h.writePreferences(3);
    for (const char* version : {"1.0.0", "2.0.0"}) {
        h.publish(tool, version);
        const RunResult r = runIn(h.home, {std::string(version) == "1.0.0" ? "install" : "update", tool.id});
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    }
    const std::vector<std::string> command = {"uninstall", tool.id, "--purge"};
    const RunResult killed = runIn(h.home, command, {{"ORVANE_FAULT_POINT", GetParam()}}, ORVANE_ENGINE_DRIVER);
    ASSERT_EQ(killed.signal, SIGKILL) << killed.out << killed.err;

    const fs::path trashed = h.home.dataHome() / "Trash" / "files" / tool.bundleName;
    const std::string atTarget = h.versionWithDigest(tool, treeDigest(h.target(tool)));
    const std::string inTrash = h.versionWithDigest(tool, treeDigest(trashed));
    EXPECT_TRUE((atTarget == "2.0.0" && inTrash.empty()) || (atTarget.empty() && inTrash == "2.0.0"))
        << "target v" << atTarget << ", Trash v" << inTrash;
    for (const auto& problem : h.problemsAtRest()) ADD_FAILURE() << "after the kill: " << problem;

    // Once the bundle is in the Trash the tool counts as not installed, and
    // a second uninstall is refused; its backups stay as they were.
    const RunResult rerun = runIn(h.home, command, {}, ORVANE_ENGINE_DRIVER);
    if (atTarget.empty()) {
        EXPECT_EQ(rerun.exitCode, 1) << rerun.out;
        EXPECT_EQ(h.readIndex()->snapshots.size(), 1u);
    } else {
        EXPECT_EQ(rerun.exitCode, 0) << rerun.out << rerun.err;
        EXPECT_TRUE(h.readIndex()->snapshots.empty());
    }
    EXPECT_FALSE(fs::exists(h.target(tool)));
    for (const auto& problem : h.problemsAtRest()) ADD_FAILURE() << problem;
    std::cout << "[ figures  ] Uninstall " << GetParam() << " | after the kill: target "
              << (atTarget.empty() ? "empty" : "v" + atTarget) << ", Trash " << (inTrash.empty() ? "empty" : "v" + inTrash)
              << " | rerun exit " << (rerun.exitCode ? std::to_string(*rerun.exitCode) : "-") << ", snapshots left "
              << h.readIndex()->snapshots.size() << ", problems " << h.problemsAtRest().size() << "\n";
}

INSTANTIATE_TEST_SUITE_P(Points, UninstallKills, ::testing::Values("uninstall-quit", "uninstall-trash"));

}  // namespace
}  // namespace orvane::testing
