#pragma once
// Where the core reads the wall-clock time: the system clock in the programs,
// a clock that tests set and move by hand.

#include <chrono>
#include <memory>
#include <mutex>

#include "core/text/iso8601.hpp"

namespace orvane::platform {

class Clock {
public:
    virtual ~Clock() = default;

    // The current wall-clock time. Any thread.
    virtual std::chrono::system_clock::time_point now() const = 0;

    // The current time in whole seconds, as the stored documents carry it.
    Timestamp timestamp() const { return std::chrono::floor<std::chrono::seconds>(now()); }
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
};

// The one system clock, shared.
std::shared_ptr<const Clock> systemClock();

// A clock that stands still until set or advanced. Any thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{});

    std::chrono::system_clock::time_point now() const override;
    void set(std::chrono::system_clock::time_point time);
    void advance(std::chrono::system_clock::duration by);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point now_;
};

}  // namespace orvane::platform
