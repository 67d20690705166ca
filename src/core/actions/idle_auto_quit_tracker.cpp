/*
 * Stores, per lower-cased bundle identifier, the moment an app was last active and compares it
 * with the time the caller passes in. syncRunning() reconciles the map with a full list of running
 * apps, the mark methods adjust it on single events, and the const methods only read it. The
 * frontmost app counts as active however old its entry is; markActivated() and markDeactivated()
 * stamp an app as it gives up the front, so its idle time starts there.
 */
#include "core/actions/idle_auto_quit_tracker.hpp"

#include <limits>

#include "core/text/unicode_text.hpp"

namespace orvane {
namespace {

// Seconds from `from` to `to`, 0 when `to` is earlier. Worked out in doubles,
// so instants far apart cannot overflow the clock's integer count.
double secondsBetween(IdleAutoQuitTracker::Instant from, IdleAutoQuitTracker::Instant to) {
    using Seconds = std::chrono::duration<double>;
    double difference = Seconds(to.time_since_epoch()).count() - Seconds(from.time_since_epoch()).count();
    return difference > 0 ? difference : 0;
}

}  // namespace

std::int64_t IdleAutoQuitTracker::limitSeconds(std::int64_t limitMinutes) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The bound is divided instead of multiplying first, because signed overflow is undefined.
    // 153722867280912930 minutes still fit; one more saturates.
    if (limitMinutes > max / 60) return max;
    if (limitMinutes < min / 60) return min;
    return limitMinutes * 60;
}

void IdleAutoQuitTracker::syncRunning(const std::set<std::string>& bundleIds,
                                      const std::optional<std::string>& frontmost, Instant now) {
    std::set<std::string> running;
    for (const auto& id : bundleIds) running.insert(text::lowercased(id));
    frontmostBundleId = frontmost ? std::optional(text::lowercased(*frontmost)) : std::nullopt;
    for (auto it = lastActiveAt.begin(); it != lastActiveAt.end();) {
        // erase() returns the next valid iterator; advancing the erased one would be undefined.
        it = running.count(it->first) ? std::next(it) : lastActiveAt.erase(it);
    }
    // emplace() leaves existing entries alone, so repeated syncs do not restart the clock of an
    // app already known.
    for (const auto& key : running) lastActiveAt.emplace(key, now);
    // Without the running check, the subscript would create an entry for an app that is not in the
    // list.
    if (frontmostBundleId && running.count(*frontmostBundleId)) lastActiveAt[*frontmostBundleId] = now;
}

void IdleAutoQuitTracker::markActivated(std::string_view bundleId, Instant now) {
    std::string key = text::lowercased(bundleId);
    // The app losing the front was in use until now. If it came forward at 0 s and is replaced at
    // 600 s, its idle time at 660 s is 60 s, not 660 s.
    if (frontmostBundleId && *frontmostBundleId != key) lastActiveAt[*frontmostBundleId] = now;
    frontmostBundleId = key;
    lastActiveAt[key] = now;
}

void IdleAutoQuitTracker::markDeactivated(std::string_view bundleId, Instant now) {
    std::string key = text::lowercased(bundleId);
    // Clears the front only if this app still holds it, so a deactivation arriving after another
    // app's activation leaves that one in place.
    if (frontmostBundleId == key) frontmostBundleId.reset();
    lastActiveAt[key] = now;
}

void IdleAutoQuitTracker::markTerminated(std::string_view bundleId) {
    std::string key = text::lowercased(bundleId);
    if (frontmostBundleId == key) frontmostBundleId.reset();
    lastActiveAt.erase(key);
}

bool IdleAutoQuitTracker::isFrontmost(std::string_view bundleId) const {
    return frontmostBundleId && *frontmostBundleId == text::lowercased(bundleId);
}

std::optional<double> IdleAutoQuitTracker::idleSeconds(std::string_view bundleId, Instant now) const {
    // Tested before the map, so the frontmost app gets 0 even without an entry.
    if (isFrontmost(bundleId)) return 0.0;
    auto entry = lastActiveAt.find(text::lowercased(bundleId));
    if (entry == lastActiveAt.end()) return std::nullopt;
    return secondsBetween(entry->second, now);
}

std::optional<double> IdleAutoQuitTracker::remainingSeconds(std::string_view bundleId, std::int64_t limitMinutes,
                                                            Instant now) const {
    if (limitMinutes < 1) return std::nullopt;
    auto idle = idleSeconds(bundleId, now);
    if (!idle) return std::nullopt;
    double remaining = static_cast<double>(limitSeconds(limitMinutes)) - *idle;
    // A limit of 5 minutes is 300 s; after 320 idle seconds the result is 0, not -20.
    return remaining > 0 ? remaining : 0.0;
}

std::vector<IdleAutoQuitTracker::DueTool> IdleAutoQuitTracker::dueTools(const std::vector<ManagedTool>& tools,
                                                                        const AppPreferences& preferences,
                                                                        Instant now) const {
    std::vector<DueTool> due;
    for (const auto& tool : tools) {
        if (!tool.installed || !tool.installed->isRunning) continue;
        std::string key = text::lowercased(tool.installed->bundleId);
        if (key == selfBundleId) continue;
        if (frontmostBundleId == key) continue;
        auto limit = preferences.effectiveIdleAutoQuitMinutes(tool.id);
        // No effective limit means the tool is left out, however long it has been idle.
        if (!limit) continue;
        auto entry = lastActiveAt.find(key);
        // Without an entry there is no start to measure from, so the tool is not due.
        if (entry == lastActiveAt.end()) continue;
        // Reaching the limit is enough: with 10 minutes, 600 s is due and 599.9 s is not.
        if (secondsBetween(entry->second, now) >= static_cast<double>(limitSeconds(*limit))) {
            due.push_back(DueTool{tool, *limit});
        }
    }
    return due;
}

}  // namespace orvane
