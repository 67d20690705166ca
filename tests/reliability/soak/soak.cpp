// Kills `orvane` at random moments instead of named points: each round starts
// an update (to a newly published version) or a rollback, SIGKILLs it after a
// random delay, checks that the target holds a whole bundle, runs the same
// command again to its end and checks the data directory at rest. Run by
// scripts/soak [rounds]; not part of the test suite (it takes minutes).
#include <iostream>
#include <random>
#include <string>

#include "core/platform/process/process_runner.hpp"
#include "reliability_fixture.hpp"

using namespace orvane::testing;

namespace {

RunResult runKilledAfter(const CliHome& home, const std::vector<std::string>& arguments, std::chrono::milliseconds delay) {
    orvane::platform::ProcessOptions options;
    options.environment = home.environment();
    options.timeLimit = delay;  // the child is SIGKILLed once it has run this long
    auto outcome = orvane::platform::PosixProcessRunner().run(ORVANE_CLI, arguments, options);
    if (!outcome) throw std::runtime_error(outcome.error().description());
    return {outcome->exitCode, outcome->terminationSignal, std::move(outcome->standardOutput),
            std::move(outcome->standardError)};
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    std::mt19937 random(std::random_device{}());
    TempDir dir;
    ReliabilityHome h(dir.path());
    const ToolShape& tool = kFennic;
    h.writePreferences(2);
    h.publish(tool, "1.0.0");
    if (runIn(h.home, {"install", tool.id}).exitCode != 0) {
        std::cerr << "set-up install failed\n";
        return 1;
    }
    int killed = 0;
    int finishedFirst = 0;
    int failures = 0;
    int published = 0;
    // Delays are drawn within how long a whole run took last time, so most
    // kills land inside the run.
    long lastRunMs = 300;
    for (int round = 1; round <= rounds; ++round) {
        const bool update = random() % 2 == 0 || round == 1;
        if (update) h.publish(tool, "1." + std::to_string(++published) + ".0");
        const std::vector<std::string> command = {update ? "update" : "rollback", tool.id};
        const auto delay = std::chrono::milliseconds(1 + static_cast<long>(random() % static_cast<unsigned>(lastRunMs)));
        const RunResult first = runKilledAfter(h.home, command, delay);
        if (first.signal) {
            ++killed;
        } else {
            ++finishedFirst;
        }
        std::vector<std::string> problems;
        const std::string atTarget = treeDigest(h.target(tool));
        if (h.versionWithDigest(tool, atTarget).empty()) problems.push_back("the target holds no whole bundle");
        if (!h.readIndex()) problems.push_back("the index does not decode after the kill");
        const auto started = std::chrono::steady_clock::now();
        const RunResult again = runIn(h.home, command);
        lastRunMs = std::max<long>(
            20, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        if (again.exitCode != 0) problems.push_back("the rerun failed: " + again.out + again.err);
        for (auto& p : h.problemsAtRest()) problems.push_back(std::move(p));
        if (!problems.empty()) {
            ++failures;
            std::cout << "round " << round << " (" << command[0] << ", killed after " << delay.count() << " ms):\n";
            for (const auto& p : problems) std::cout << "  " << p << "\n";
        }
    }
    h.killAppsInside();
    std::cout << "soak: " << rounds << " rounds, " << killed << " killed, " << finishedFirst
              << " finished before the kill, " << failures << " failed\n";
    return failures == 0 ? 0 : 1;
}
