#pragma once
// The clock behind idle auto-quit: per running app, when it was last active,
// which app is frontmost, and which tools have stood idle past their limit.
//
// A plain value: it has no timer, reads no clock (every call is given the
// time) and quits nothing. Bundle identifiers are taken in any letter case and
// kept lower-cased. Not synchronised: its holder uses it from one thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/managed_tool.hpp"
#include "core/models/preferences.hpp"

namespace orvane {

struct IdleAutoQuitTracker {
    using Instant = std::chrono::system_clock::time_point;

    // The desktop app's own bundle identifier: never due.
    static constexpr std::string_view selfBundleId = "com.orvane.tools";

    struct DueTool {
        ManagedTool tool;
        std::int64_t limitMinutes = 0;
    };

    std::map<std::string, Instant> lastActiveAt;
    std::optional<std::string> frontmostBundleId;

    IdleAutoQuitTracker() = default;

    // Keeps entries only for running apps, starts the clock of newly seen
    // ones, records the frontmost app and, when it runs, marks it active now.
    void syncRunning(const std::set<std::string>& bundleIds, const std::optional<std::string>& frontmost, Instant now);
    void markActivated(std::string_view bundleId, Instant now);
    void markDeactivated(std::string_view bundleId, Instant now);
    void markTerminated(std::string_view bundleId);

    bool isFrontmost(std::string_view bundleId) const;
    // 0 for the frontmost app; none for an app without an entry; never negative.
    std::optional<double> idleSeconds(std::string_view bundleId, Instant now) const;
    // None for a limit below 1 minute or an app without an entry; never negative.
    std::optional<double> remainingSeconds(std::string_view bundleId, std::int64_t limitMinutes, Instant now) const;

    // The running tools of `tools`, in their order, whose idle time has
    // reached the limit that applies to them, each with that limit.
    std::vector<DueTool> dueTools(const std::vector<ManagedTool>& tools, const AppPreferences& preferences,
                                  Instant now) const;

    // A limit's length in seconds; a limit too long for 64 bits saturates.
    static std::int64_t limitSeconds(std::int64_t limitMinutes);

    friend bool operator==(const IdleAutoQuitTracker&, const IdleAutoQuitTracker&) = default;
};

}  // namespace orvane
