/*
 * Gives the time from the system clock or from a stored value, which a mutex guards so one thread
 * can move it while others read.
 */
#include "core/platform/clock.hpp"

namespace orvane::platform {

std::chrono::system_clock::time_point SystemClock::now() const { return std::chrono::system_clock::now(); }

std::shared_ptr<const Clock> systemClock() {
    // Built once, on the first call, even when threads race to it.
    static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : now_(start) {}

std::chrono::system_clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::set(std::chrono::system_clock::time_point time) {
    std::lock_guard lock(mutex_);
    now_ = time;
}

void ManualClock::advance(std::chrono::system_clock::duration by) {
    std::lock_guard lock(mutex_);
    // A negative duration moves the clock back.
    now_ += by;
}

}  // namespace orvane::platform
