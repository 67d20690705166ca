/*
 * Keeps delayed blocks in a heap and runs them in due order, against a clock moved by hand or the
 * steady clock. asyncAfter turns a delay into a due time counted from the queue's own zero and
 * pushes it under the mutex. The running side pops one entry at a time and lets go of the mutex
 * before calling it, so a block may schedule more without deadlock. Both queues share
 * ScheduledBlocks, which has no lock of its own and relies on theirs.
 */
#include "core/platform/main_queue.hpp"

#include <algorithm>

namespace orvane::platform {

namespace detail {
namespace {
// std heap functions keep the greatest on top; "greater" puts the earliest first.
bool later(const ScheduledBlocks::Entry& a, const ScheduledBlocks::Entry& b) {
    if (a.due != b.due) return a.due > b.due;
    return a.sequence > b.sequence;
}
}  // namespace

void ScheduledBlocks::push(std::chrono::steady_clock::duration due, std::function<void()> block) {
    heap_.push_back(Entry{due, nextSequence_++, std::move(block)});
    std::push_heap(heap_.begin(), heap_.end(), later);
}

ScheduledBlocks::Entry ScheduledBlocks::pop() {
    // Moves the earliest entry to the back, where it can be taken out without disturbing the rest.
    // The heap must not be empty.
    std::pop_heap(heap_.begin(), heap_.end(), later);
    Entry entry = std::move(heap_.back());
    heap_.pop_back();
    return entry;
}
}  // namespace detail

namespace {
std::chrono::milliseconds nonNegative(std::chrono::milliseconds delay) {
    return std::max(delay, std::chrono::milliseconds::zero());
}
}  // namespace

void ManualMainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) {
    std::lock_guard lock(mutex_);
    blocks_.push(now_ + nonNegative(delay), std::move(block));
}

bool ManualMainQueue::runNextDueBy(std::chrono::steady_clock::duration limit) {
    std::function<void()> block;
    {
        std::lock_guard lock(mutex_);
        if (blocks_.empty() || blocks_.top().due > limit) return false;
        auto entry = blocks_.pop();
        // Time steps to each block's due time, so delays set inside it count from there: a block
        // due at 30 ms that asks for 20 ms more gets 50, still within advance(100) from zero.
        now_ = std::max(now_, entry.due);
        block = std::move(entry.block);
    }
    // Unlocked, so the block may schedule more.
    if (block) block();
    return true;
}

void ManualMainQueue::advance(std::chrono::milliseconds by) {
    std::chrono::steady_clock::duration target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + nonNegative(by);
    }
    while (runNextDueBy(target)) {
    }
    std::lock_guard lock(mutex_);
    // A block may itself have advanced the queue past this target; time must not go back.
    now_ = std::max(now_, target);
}

void ManualMainQueue::runAll() {
    while (runNextDueBy(std::chrono::steady_clock::duration::max())) {
    }
}

std::size_t ManualMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

std::chrono::milliseconds ManualMainQueue::elapsed() const {
    std::lock_guard lock(mutex_);
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_);
}

LoopMainQueue::LoopMainQueue() : origin_(std::chrono::steady_clock::now()) {}

void LoopMainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        blocks_.push(std::chrono::steady_clock::now() - origin_ + nonNegative(delay), std::move(block));
    }
    changed_.notify_all();
}

void LoopMainQueue::runUntilIdle() {
    std::unique_lock lock(mutex_);
    while (!blocks_.empty()) {
        // Worked out afresh each turn, since the top entry may have changed while the lock was
        // released.
        auto due = origin_ + blocks_.top().due;
        if (std::chrono::steady_clock::now() < due) {
            // Woken early when an earlier block is scheduled.
            changed_.wait_until(lock, due);
            continue;
        }
        auto entry = blocks_.pop();
        lock.unlock();
        if (entry.block) entry.block();
        lock.lock();
    }
}

std::size_t LoopMainQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

std::shared_ptr<LoopMainQueue> sharedLoopMainQueue() {
    static const std::shared_ptr<LoopMainQueue> queue = std::make_shared<LoopMainQueue>();
    return queue;
}

}  // namespace orvane::platform
