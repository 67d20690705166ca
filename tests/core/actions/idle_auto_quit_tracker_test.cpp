/*
 * Feeds the idle tracker invented instants, so hours of idleness are tested without waiting. The
 * tracker keeps one last-active time per lower-cased bundle id plus the current frontmost id;
 * syncRunning reconciles both with the running apps, and the mark calls move them one event at a
 * time. idleSeconds and remainingSeconds read that state, and dueTools combines it with the limits
 * in the preferences. An empty result from the two readers means no clock or no limit, which
 * differs from 0.0.
 */
#include "core/actions/idle_auto_quit_tracker.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Instant = IdleAutoQuitTracker::Instant;

// A fixed start well past the clock's epoch, so a test can also step back, as with t0 - 30s.
const Instant t0 = Instant{} + std::chrono::hours(24 * 365 * 55);

ManagedTool runningTool(std::string id, std::string bundleId, bool running = true) {
    ManagedTool tool;
    tool.id = std::move(id);
    // Copied before the parameter is moved into the installed record below; in the other order the
    // tool could be left with an empty bundle id.
    tool.bundleId = bundleId;
    InstalledAppRecord app;
    app.bundleId = std::move(bundleId);
    app.isRunning = running;
    tool.installed = app;
    return tool;
}

// Joins id and applied limit as in "five:5", so one comparison checks which tools are due, their
// order and which limit won.
std::vector<std::string> dueIds(const std::vector<IdleAutoQuitTracker::DueTool>& due) {
    std::vector<std::string> ids;
    for (const auto& entry : due) ids.push_back(entry.tool.id + ":" + std::to_string(entry.limitMinutes));
    return ids;
}

TEST(IdleAutoQuitTracker, SyncKeepsRunningAppsAndStartsNewClocks) {
    IdleAutoQuitTracker tracker;
    tracker.syncRunning({"com.A", "com.b"}, std::nullopt, t0);
    tracker.syncRunning({"COM.a", "com.b", "com.c"}, "com.front", t0 + 60s);
    // Existing entries keep their time; a frontmost app that is not running gets no entry.
    EXPECT_EQ(tracker.lastActiveAt,
              (std::map<std::string, Instant>{{"com.a", t0}, {"com.b", t0}, {"com.c", t0 + 60s}}));
    EXPECT_EQ(tracker.frontmostBundleId, "com.front");

    // A missing app's entry goes; when it runs again its clock starts afresh.
    tracker.syncRunning({"com.b", "com.c"}, "COM.B", t0 + 120s);
    // com.b is the new front app, so its clock moves to t0 + 120s, while com.c keeps its start at
    // t0 + 60s.
    EXPECT_EQ(tracker.lastActiveAt, (std::map<std::string, Instant>{{"com.b", t0 + 120s}, {"com.c", t0 + 60s}}));
    EXPECT_EQ(tracker.frontmostBundleId, "com.b");
    tracker.syncRunning({"com.a", "com.b", "com.c"}, std::nullopt, t0 + 180s);
    EXPECT_EQ(tracker.lastActiveAt.at("com.a"), t0 + 180s);
    EXPECT_FALSE(tracker.frontmostBundleId);
}

TEST(IdleAutoQuitTracker, ActivationEventsMoveTheClocks) {
    IdleAutoQuitTracker tracker;
    tracker.markActivated("com.A", t0);
    tracker.markActivated("com.b", t0 + 10s);
    EXPECT_EQ(tracker.lastActiveAt.at("com.a"), t0 + 10s);  // lost the front at B's activation
    EXPECT_TRUE(tracker.isFrontmost("COM.B"));
    EXPECT_EQ(tracker.idleSeconds("com.b", t0 + 1h), 0.0);  // frontmost: never idle
    // Counted from the loss of the front at t0 + 10s, not from the activation at t0: 70 - 10 = 60.
    EXPECT_EQ(tracker.idleSeconds("com.a", t0 + 70s), 60.0);

    tracker.markDeactivated("com.a", t0 + 20s);  // not frontmost: front stays
    EXPECT_TRUE(tracker.isFrontmost("com.b"));
    EXPECT_EQ(tracker.lastActiveAt.at("com.a"), t0 + 20s);
    tracker.markDeactivated("COM.B", t0 + 30s);
    EXPECT_FALSE(tracker.frontmostBundleId);
    EXPECT_EQ(tracker.idleSeconds("com.b", t0 + 40s), 10.0);

    tracker.markActivated("com.a", t0 + 50s);
    // Termination drops the entry itself, where deactivation only restarts its clock.
    tracker.markTerminated("COM.A");
    EXPECT_FALSE(tracker.frontmostBundleId);
    EXPECT_FALSE(tracker.idleSeconds("com.a", t0 + 60s));
    tracker.markTerminated("com.unknown");
    EXPECT_EQ(tracker.lastActiveAt.size(), 1u);
}

TEST(IdleAutoQuitTracker, IdleAndRemainingSeconds) {
    IdleAutoQuitTracker tracker;
    tracker.markDeactivated("com.a", t0);
    EXPECT_FALSE(tracker.idleSeconds("com.none", t0));
    EXPECT_EQ(tracker.idleSeconds("com.a", t0 - 30s), 0.0);  // an entry in the future counts as just active
    // Idle time is held at zero here, so the whole limit of 5 * 60 = 300 seconds remains.
    EXPECT_EQ(tracker.remainingSeconds("com.a", 5, t0 - 30s), 300.0);
    EXPECT_EQ(tracker.remainingSeconds("com.a", 5, t0 + 100s), 200.0);
    EXPECT_EQ(tracker.remainingSeconds("com.a", 5, t0 + 1000s), 0.0);
    // A limit of 0 means no limit, hence no value; the 0.0 above means the time is up.
    EXPECT_FALSE(tracker.remainingSeconds("com.a", 0, t0));
    EXPECT_FALSE(tracker.remainingSeconds("com.none", 5, t0));
    tracker.markActivated("com.a", t0);
    EXPECT_EQ(tracker.remainingSeconds("com.a", 5, t0 + 1h), 300.0);  // frontmost keeps the whole limit
    // A limit too long for 64-bit seconds saturates instead of wrapping to a negative limit.
    tracker.markDeactivated("com.a", t0);
    auto huge = tracker.remainingSeconds("com.a", std::numeric_limits<std::int64_t>::max(), t0 + 10s);
    ASSERT_TRUE(huge);
    EXPECT_GT(*huge, 1e18);
}

TEST(IdleAutoQuitTracker, DueToolsFollowLimitsAndClocks) {
    AppPreferences preferences;
    preferences.idleAutoQuitEnabled = true;
    preferences.idleAutoQuitDefaultMinutes = 30;
    // Limits of zero and below opt a tool out even while the default of 30 is on.
    preferences.toolIdleAutoQuitMinutes = {
        {"off", 0}, {"negative", -4}, {"five", 5}, {"Huge", std::numeric_limits<std::int64_t>::max()}};

    std::vector<ManagedTool> tools{
        runningTool("default", "com.default"),
        runningTool("off", "com.off"),
        runningTool("negative", "com.negative"),
        runningTool("five", "COM.Five"),
        runningTool("front", "com.front"),
        runningTool("self", "COM.ORVANE.TOOLS"),
        runningTool("stopped", "com.stopped", false),
        runningTool("unseen", "com.unseen"),
        runningTool("huge", "com.huge"),  // per-tool key "Huge" differs in case: the default applies
    };
    ManagedTool notInstalled;
    notInstalled.id = "absent";
    tools.push_back(notInstalled);

    IdleAutoQuitTracker tracker;
    tracker.syncRunning({"com.default", "com.off", "com.negative", "com.five", "com.front", "com.orvane.tools",
                         "com.stopped", "com.huge"},
                        "com.front", t0);
    tracker.markActivated("com.front", t0);

    // The limit is inclusive: 5 minutes are 300 seconds, so 299 is one short.
    EXPECT_TRUE(tracker.dueTools(tools, preferences, t0 + 299s).empty());
    EXPECT_EQ(dueIds(tracker.dueTools(tools, preferences, t0 + 300s)), (std::vector<std::string>{"five:5"}));
    // Results follow the order of the tools, not of their limits. The program's own app and the
    // frontmost, stopped and unseen tools stay out even after ten hours.
    EXPECT_EQ(dueIds(tracker.dueTools(tools, preferences, t0 + 10h)),
              (std::vector<std::string>{"default:30", "five:5", "huge:30"}));

    // Switch off: per-tool limits still apply, the default does not.
    preferences.idleAutoQuitEnabled = false;
    EXPECT_EQ(dueIds(tracker.dueTools(tools, preferences, t0 + 10h)), (std::vector<std::string>{"five:5"}));
    preferences.idleAutoQuitEnabled = true;
    preferences.idleAutoQuitDefaultMinutes = 0;
    EXPECT_EQ(dueIds(tracker.dueTools(tools, preferences, t0 + 10h)), (std::vector<std::string>{"five:5"}));

    // A limit whose seconds overflow 64 bits is never reached, rather than due at once.
    preferences.toolIdleAutoQuitMinutes["five"] = std::numeric_limits<std::int64_t>::max() / 30;
    // 9223372036854775807 / 30 minutes times 60 would wrap to -16 seconds, which any idle time
    // exceeds. The default is 0 here, so no other tool can fall due.
    EXPECT_TRUE(tracker.dueTools(tools, preferences, t0 + 24h * 365 * 100).empty());
}

}  // namespace
}  // namespace orvane
