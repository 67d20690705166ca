#include "core/platform/main_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/platform/clock.hpp"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

TEST(ManualMainQueue, RunsBlocksWhenTheirTimeComesInDueOrder) {
    ManualMainQueue queue;
    std::vector<std::string> ran;
    queue.asyncAfter(600ms, [&] { ran.push_back("b600"); });
    queue.asyncAfter(100ms, [&] { ran.push_back("a100"); });
    queue.asyncAfter(600ms, [&] { ran.push_back("c600"); });  // same time: scheduling order
    queue.asyncAfter(-5ms, [&] { ran.push_back("now"); });
    EXPECT_TRUE(ran.empty());  // never before asyncAfter returns, not even with no delay

    queue.advance(599ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a100"}));
    queue.advance(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "a100", "b600", "c600"}));
    EXPECT_EQ(queue.pendingCount(), 0u);
    EXPECT_EQ(queue.elapsed(), 600ms);
}

TEST(ManualMainQueue, BlocksMayScheduleMoreWithinTheSameAdvance) {
    ManualMainQueue queue;
    std::vector<std::chrono::milliseconds> times;
    std::function<void()> poll = [&] {
        times.push_back(queue.elapsed());
        if (times.size() < 5) queue.asyncAfter(100ms, poll);
    };
    queue.asyncAfter(600ms, poll);
    queue.advance(850ms);
    EXPECT_EQ(times, (std::vector<std::chrono::milliseconds>{600ms, 700ms, 800ms}));
    queue.runAll();
    EXPECT_EQ(times.size(), 5u);
    EXPECT_EQ(times.back(), 1000ms);
}

TEST(LoopMainQueue, RunsUntilNothingIsScheduled) {
    LoopMainQueue queue;
    std::vector<int> ran;
    queue.asyncAfter(5ms, [&] { ran.push_back(2); });
    queue.asyncAfter(0ms, [&] {
        ran.push_back(1);
        queue.asyncAfter(10ms, [&] { ran.push_back(3); });
    });
    // Work scheduled from another thread while the loop waits is run too.
    std::thread other([&] { queue.asyncAfter(1ms, [&] { ran.push_back(0); }); });
    other.join();
    queue.runUntilIdle();
    ASSERT_EQ(ran.size(), 4u);
    EXPECT_EQ(ran[0], 1);
    EXPECT_EQ(ran.back(), 3);
    EXPECT_EQ(queue.pendingCount(), 0u);
    queue.runUntilIdle();  // nothing left: returns at once
}

TEST(ManualClock, StandsStillUntilMoved) {
    ManualClock clock(std::chrono::system_clock::time_point{} + 1000s + 700ms);
    EXPECT_EQ(clock.timestamp().time_since_epoch(), 1000s);
    clock.advance(300ms);
    EXPECT_EQ(clock.timestamp().time_since_epoch(), 1001s);
    clock.set(std::chrono::system_clock::time_point{} + 5s);
    EXPECT_EQ(clock.now().time_since_epoch(), 5s);
    auto before = std::chrono::system_clock::now();
    EXPECT_GE(systemClock()->now(), before);
}

}  // namespace
}  // namespace orvane::platform
