// Two and four programs changing one data directory at once: `orvane`
// updating and rolling back one tool, or two different tools, with pruning
// on and off, and a clearBackups among them. Afterwards every snapshot that
// was recorded and not pruned or cleared is in the index with its whole
// folder, nothing is left that the index does not name, and the audit log
// holds one entry per run.
#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <thread>

#include "reliability_fixture.hpp"

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

struct ConcurrencyCase {
    int processes = 2;
    bool sameTool = true;
    int maxBackups = 100;  // 100: no pruning in these runs
    bool clearAmongThem = false;
};

void PrintTo(const ConcurrencyCase& c, std::ostream* out) {
    *out << c.processes << " processes, " << (c.sameTool ? "one tool" : "two tools") << ", max "
         << c.maxBackups << (c.clearAmongThem ? ", with clearBackups" : "");
}

std::string caseName(const ::testing::TestParamInfo<ConcurrencyCase>& info) {
    const auto& c = info.param;
    return std::to_string(c.processes) + (c.sameTool ? "_OneTool" : "_TwoTools") +
           (c.maxBackups < 100 ? "_Pruning" : "_NoPruning") + (c.clearAmongThem ? "_Clear" : "");
}

constexpr int kRounds = 3;

class ConcurrentRuns : public ::testing::TestWithParam<ConcurrencyCase> {
protected:
    TempDir dir;
    ReliabilityHome h{dir.path()};

    void TearDown() override { h.killAppsInside(); }
};

TEST_P(ConcurrentRuns, NoSnapshotOrAuditEntryIsLost) {
    const ConcurrencyCase& c = GetParam();
    const std::vector<ToolShape> tools = c.sameTool ? std::vector{kFennic} : std::vector{kFennic, kPintra};
    h.writePreferences(c.maxBackups);
    for (const auto& tool : tools) {
        h.publish(tool, "1.0.0");
        ASSERT_EQ(runIn(h.home, {"install", tool.id}).exitCode, 0);
        h.publish(tool, "2.0.0");
    }
    std::size_t runs = tools.size();

    // Each program in turn updates and rolls back its tool; one of them
    // clears that tool's backups half-way when asked to.
    std::mutex mutex;
    std::map<std::string, std::size_t> replacements;  // by bundle id: snapshots made
    std::map<std::string, bool> cleared;
    std::vector<std::string> failures;
    std::size_t refusedRollbacks = 0;
    std::vector<std::thread> programs;
    for (int p = 0; p < c.processes; ++p) {
        programs.emplace_back([&, p] {
            const ToolShape& tool = tools[static_cast<std::size_t>(p) % tools.size()];
            for (int round = 0; round < kRounds; ++round) {
                for (const char* verb : {"update", "rollback"}) {
                    const RunResult r = runIn(h.home, {verb, tool.id});
                    std::lock_guard lock(mutex);
                    ++runs;
                    // A rollback may pick a snapshot that another program
                    // prunes or clears before it starts, or find none left
                    // after a clear: refused, nothing changed.
                    const bool raced = (c.maxBackups < 100 || c.clearAmongThem) && r.exitCode == 1 &&
                                       std::string(verb) == "rollback" &&
                                       (r.out.find("未找到对应的历史备份版本") != std::string::npos ||
                                        (c.clearAmongThem && r.out.find("该工具暂无可回滚的历史版本") != std::string::npos));
                    if (raced) {
                        ++refusedRollbacks;
                        continue;
                    }
                    if (r.exitCode != 0) {
                        failures.push_back(std::string(verb) + " " + tool.id + ": " + r.out + r.err);
                        continue;
                    }
                    // An update that found the newest version in place replaces nothing.
                    const bool replaced = std::string(verb) == "rollback" || r.out.find("[已完成]") != std::string::npos;
                    if (replaced) ++replacements[tool.bundleId];
                }
                if (c.clearAmongThem && p == 0 && round == 1) {
                    const RunResult r = runIn(h.home, {"clear-backups", tool.bundleId}, {}, ORVANE_ENGINE_DRIVER);
                    std::lock_guard lock(mutex);
                    ++runs;
                    cleared[tool.bundleId] = true;
                    if (r.exitCode != 0) failures.push_back("clear-backups: " + r.out + r.err);
                }
            }
        });
    }
    for (auto& program : programs) program.join();
    for (const auto& failure : failures) ADD_FAILURE() << failure;

    // At rest (the last run's own recovery has already run).
    for (const auto& problem : h.problemsAtRest()) ADD_FAILURE() << problem;
    auto index = h.readIndex();
    ASSERT_TRUE(index);
    for (const auto& tool : tools) {
        std::size_t found = 0;
        for (const auto& s : index->snapshots) {
            if (s.bundleId != tool.bundleId) continue;
            ++found;
            const std::string version = h.versionWithDigest(tool, treeDigest(s.backupPath));
            EXPECT_TRUE(version == "1.0.0" || version == "2.0.0") << "snapshot " << s.backupPath << " is not whole";
        }
        const std::size_t made = replacements[tool.bundleId];
        const std::size_t kept = std::min<std::size_t>(made, static_cast<std::size_t>(c.maxBackups));
        if (cleared[tool.bundleId]) {
            EXPECT_LE(found, kept);
        } else {
            EXPECT_EQ(found, kept) << "snapshots lost";
        }
        std::cout << "[ figures  ] " << caseName({c, 0}) << " " << tool.id << ": " << c.processes << " processes x "
                  << kRounds << " rounds, snapshots made " << made << ", expected " << kept
                  << (cleared[tool.bundleId] ? " at most (cleared)" : "") << ", found " << found
                  << "; rollbacks refused (snapshot pruned or cleared first): " << refusedRollbacks << "\n";
    }
    auto audit = h.readAudit();
    ASSERT_TRUE(audit);
    EXPECT_EQ(audit->size(), runs) << "audit entries lost";
}

INSTANTIATE_TEST_SUITE_P(Mixes, ConcurrentRuns,
                         ::testing::Values(ConcurrencyCase{2, true, 100, false}, ConcurrencyCase{2, false, 100, false},
                                           ConcurrencyCase{4, true, 100, false}, ConcurrencyCase{4, false, 100, false},
                                           ConcurrencyCase{2, true, 2, false}, ConcurrencyCase{4, true, 2, false},
                                           ConcurrencyCase{4, false, 2, false}, ConcurrencyCase{2, true, 100, true},
                                           ConcurrencyCase{4, true, 2, true}, ConcurrencyCase{4, false, 100, true}),
                         caseName);

}  // namespace
}  // namespace orvane::testing
