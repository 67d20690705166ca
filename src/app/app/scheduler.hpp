#pragma once
// Delayed work of the store (banner clear-outs, re-syncs, the update and idle
// loops) goes through a Scheduler, so tests move time by hand.
//
// Delays are measured on the continuous clock: time the machine spends
// suspended counts. Everything runs on the GUI thread: after() is called there
// and its callbacks run there, never before after() returns.

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace orvane::app {

class Scheduler {
public:
    using TaskId = std::uint64_t;

    virtual ~Scheduler() = default;

    virtual TaskId after(std::chrono::milliseconds delay, std::function<void()> callback) = 0;
    // A task that has not run yet never runs; unknown ids are ignored.
    virtual void cancel(TaskId id) = 0;
};

// The real scheduler: a deadline on CLOCK_BOOTTIME, checked by a timer that is
// armed for at most `maxArm` at a time (a suspended machine stops the timer's
// own clock, so a long timer alone would fire late after a suspend).
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    using ContinuousClock = std::function<std::chrono::milliseconds()>;

    explicit QtScheduler(QObject* parent = nullptr, ContinuousClock clock = bootTime(),
                         std::chrono::milliseconds maxArm = std::chrono::seconds(60));
    ~QtScheduler() override;

    TaskId after(std::chrono::milliseconds delay, std::function<void()> callback) override;
    void cancel(TaskId id) override;
    std::size_t pendingCount() const { return tasks_.size(); }

    // Milliseconds of CLOCK_BOOTTIME.
    static ContinuousClock bootTime();

private:
    struct Task {
        std::chrono::milliseconds deadline;
        std::function<void()> callback;
        QTimer* timer;
    };
    void arm(TaskId id);
    void check(TaskId id);

    ContinuousClock clock_;
    std::chrono::milliseconds maxArm_;
    std::map<TaskId, Task> tasks_;
    TaskId nextId_ = 1;
};

}  // namespace orvane::app
