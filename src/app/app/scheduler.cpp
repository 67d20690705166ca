/*
 * Each task owns a single-shot timer that only prompts a look at the clock; the stored deadline
 * decides whether the callback runs. after() stores the task and arms it, and check() either arms
 * it again or finishes it.
 */
#include "app/app/scheduler.hpp"

#include <QTimer>
#include <algorithm>
#include <ctime>

namespace orvane::app {

// A cap of at least 1 ms keeps check() from re-arming with zero and spinning until the deadline.
QtScheduler::QtScheduler(QObject* parent, ContinuousClock clock, std::chrono::milliseconds maxArm)
    : QObject(parent), clock_(std::move(clock)), maxArm_(std::max(maxArm, std::chrono::milliseconds(1))) {}

QtScheduler::~QtScheduler() = default;

QtScheduler::ContinuousClock QtScheduler::bootTime() {
    return [] {
        timespec now{};
        clock_gettime(CLOCK_BOOTTIME, &now);
        return std::chrono::milliseconds(std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
    };
}

Scheduler::TaskId QtScheduler::after(std::chrono::milliseconds delay, std::function<void()> callback) {
    const TaskId id = nextId_++;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { check(id); });
    tasks_.emplace(id, Task{clock_() + std::max(delay, std::chrono::milliseconds(0)), std::move(callback), timer});
    arm(id);
    return id;
}

void QtScheduler::cancel(TaskId id) {
    auto found = tasks_.find(id);
    if (found == tasks_.end()) return;
    found->second.timer->deleteLater();
    tasks_.erase(found);
}

void QtScheduler::arm(TaskId id) {
    Task& task = tasks_.at(id);
    const auto remaining = std::max(task.deadline - clock_(), std::chrono::milliseconds(0));
    // With a 60 s cap, a 150 s delay is armed for 60, 60 and then 30 s.
    task.timer->start(std::min(remaining, maxArm_));
}

void QtScheduler::check(TaskId id) {
    auto found = tasks_.find(id);
    if (found == tasks_.end()) return;
    if (clock_() < found->second.deadline) {
        arm(id);
        return;
    }
    // The task is removed before its callback runs, so the callback may schedule or cancel freely.
    // The timer is still emitting its signal here, hence deleteLater().
    auto callback = std::move(found->second.callback);
    found->second.timer->deleteLater();
    tasks_.erase(found);
    callback();
}

}  // namespace orvane::app
