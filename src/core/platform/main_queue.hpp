#pragma once
// Work scheduled to run later on the thread that owns the queue: the desktop
// app's event loop, the command-line tool's small loop, or a queue that tests
// advance by hand. Scheduling may be done from any thread; blocks run only on
// the owner's thread, one at a time, in order of their due time (equal due
// times in the order they were scheduled).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane::platform {

class MainQueue {
public:
    virtual ~MainQueue() = default;

    // Runs `block` on the owner's thread once `delay` has passed (a negative
    // delay counts as none). Never runs it before returning.
    virtual void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) = 0;
};

namespace detail {
// Pending blocks ordered by due time, then by scheduling order.
class ScheduledBlocks {
public:
    struct Entry {
        std::chrono::steady_clock::duration due;
        std::uint64_t sequence;
        std::function<void()> block;
    };

    void push(std::chrono::steady_clock::duration due, std::function<void()> block);
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    const Entry& top() const { return heap_.front(); }
    Entry pop();

private:
    std::vector<Entry> heap_;
    std::uint64_t nextSequence_ = 0;
};
}  // namespace detail

// A queue whose time moves only when the test advances it. advance() runs, on
// the calling thread, every block that falls due up to the new time, including
// blocks those blocks schedule. Scheduling is thread-safe.
class ManualMainQueue final : public MainQueue {
public:
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) override;

    // Moves the queue's time on by `by`, running what falls due on the way.
    void advance(std::chrono::milliseconds by);
    // Runs everything scheduled, however far ahead, moving time as needed.
    void runAll();
    std::size_t pendingCount() const;
    // Time passed since the queue was made.
    std::chrono::milliseconds elapsed() const;

private:
    bool runNextDueBy(std::chrono::steady_clock::duration limit);

    mutable std::mutex mutex_;
    detail::ScheduledBlocks blocks_;
    std::chrono::steady_clock::duration now_{};
};

// The command-line tool's loop: blocks wait on the steady clock and run when
// the owner turns the loop. runUntilIdle() returns once nothing is scheduled,
// so a program can end as soon as its delayed work is done.
class LoopMainQueue final : public MainQueue {
public:
    LoopMainQueue();

    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) override;

    // Runs blocks as they fall due until none is left; call on the owner's
    // thread. Blocks scheduled meanwhile, from any thread, are waited for too.
    void runUntilIdle();
    std::size_t pendingCount() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    detail::ScheduledBlocks blocks_;
    std::chrono::steady_clock::time_point origin_;
};

// The process's loop queue, for programs without an event loop of their own.
std::shared_ptr<LoopMainQueue> sharedLoopMainQueue();

}  // namespace orvane::platform
