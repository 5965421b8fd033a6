/*
 * Checks three threading helpers by what their callers can observe: a single worker given one task
 * after another, a group whose numbered tasks run together, and a pool that delivers results in
 * the order of hand-over. Many tasks sleep for some milliseconds, so that a helper that returned
 * too early or delivered by finishing time would show a wrong number. Exceptions thrown in tasks
 * and deliveries must reach the calling thread, and the work after them must go on.
 */
#include "common/ordered_pool.h"
#include "common/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tandemreel {
namespace {

// The variables done and ranOn are plain, not atomic: the task writes them on its thread and the
// test reads them only after wait() has returned.
TEST(SideThread, RunsEachTaskAwayFromTheCallerAndWaitReturnsOnceItIsDone) {
    SideThread side;
    const std::thread::id caller = std::this_thread::get_id();
    int done = 0;
    std::thread::id ranOn;
    for (int task = 1; task <= 3; ++task) {
        side.start([&, task] {
            // Without this sleep, a wait() that returned early might still find the task finished;
            // with it, done would show the previous task's number.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ranOn = std::this_thread::get_id();
            done = task;
        });
        side.wait();
        EXPECT_EQ(done, task);
        EXPECT_NE(ranOn, caller);
    }
}

// Nothing calls wait() here, so each start() must let the task before it run, and the end of the
// block must let the last one finish, for the count to reach 3.
TEST(SideThread, NoTaskStartedIsLostByTheNextStartOrTheEnd) {
    std::atomic<int> ran{0};
    {
        SideThread side;
        for (int task = 0; task < 3; ++task) {
            side.start([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++ran;
            });
        }
    }
    EXPECT_EQ(ran, 3);
}

TEST(SideThread, WhatATaskThrowsReachesTheCallerAndTheThreadGoesOn) {
    SideThread side;
    side.start([] { throw std::runtime_error("no memory"); });
    EXPECT_THROW(side.wait(), std::runtime_error);
    side.wait();  // thrown once
    bool ran = false;
    side.start([&] { ran = true; });
    side.wait();
    EXPECT_TRUE(ran);
}

TEST(EachAtOnce, RunsEveryTaskAtOnceAndThrowsOnlyOnceAllAreDone) {
    EachAtOnce each;
    // One object runs groups of 2, then 4, then 3, so a group may be larger or smaller than the
    // one before it.
    for (const int count : {2, 4, 3}) {
        SCOPED_TRACE(count);
        std::atomic<int> running{0};
        std::atomic<int> together{0};
        each.run(count, [&](int) {
            ++running;
            // Each waits for all the others: only tasks that run at once get past it.
            for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 running < count && std::chrono::steady_clock::now() < until;) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Nothing lowers running, so once it reaches count it stays there; a task that gave up
            // after 30 seconds with fewer running adds 0.
            together += running == count ? 1 : 0;
        });
        EXPECT_EQ(together, count);
    }
    std::atomic<int> othersDone{0};
    EXPECT_THROW(each.run(3,
                          [&](int k) {
                              if (k == 0) {
                                  throw std::runtime_error("first");
                              }
                              // Task 0 fails at once while the other two sleep, so a run() that
                              // threw before they ended would leave othersDone below 2.
                              std::this_thread::sleep_for(std::chrono::milliseconds(30));
                              ++othersDone;
                          }),
                 std::runtime_error);
    EXPECT_EQ(othersDone, 2);
}

// Jobs that take longer the earlier they were handed over finish out of order; what one throws
// takes its place as a failure. The results must still come in the order handed over, one at a
// time, and none be lost.
TEST(OrderedPool, HandsResultsOnInTheOrderHandedOverWhateverOrderTheyFinishIn) {
    std::mutex seenLock;
    std::vector<int> seen;
    std::atomic<int> delivering{0};
    bool alone = true;
    OrderedPool<int, int> pool(
        [](std::size_t, int& job) {
            // Job 0 sleeps 24 ms, job 11 only 2 ms, and job 12 again 24 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - job % 12)));
            if (job == 7) {
                throw std::runtime_error("no memory");
            }
            return job * 10;
        },
        [&](int& result, std::exception_ptr failure) {
            // Two deliveries at once would raise the counter to 2 and turn alone false for good.
            // The increment stands first so that it happens even when alone is already false.
            alone = ++delivering == 1 && alone;
            {
                const std::lock_guard<std::mutex> hold(seenLock);
                seen.push_back(failure ? -1 : result);
            }
            --delivering;
        });
    ASSERT_GE(pool.start(4), 1);
    for (int job = 0; job < 24; ++job) {
        pool.hand(job, [](long inFlight) { return inFlight < 6; });
    }
    pool.drain();
    ASSERT_EQ(seen.size(), 24u);
    for (int job = 0; job < 24; ++job) {
        EXPECT_EQ(seen[static_cast<std::size_t>(job)], job == 7 ? -1 : job * 10) << job;
    }
    EXPECT_TRUE(alone);
    EXPECT_EQ(pool.delivered(), 24);
}

TEST(OrderedPool, WhatADeliveryThrowsIsKeptForTheOwnerAndTheOrderGoesOn) {
    int delivered = 0;
    OrderedPool<int, int> pool([](std::size_t, int& job) { return job; },
                               [&](int& result, std::exception_ptr) {
                                   ++delivered;
                                   if (result == 1) {
                                       throw std::runtime_error("disk full");
                                   }
                               });
    ASSERT_GE(pool.start(2), 1);
    for (int job = 0; job < 4; ++job) {
        pool.hand(job);
    }
    // The pool is closed before delivered is read, as deliveries may still be under way until
    // then.
    pool.close();
    EXPECT_EQ(delivered, 4);
    EXPECT_THROW(std::rethrow_exception(pool.deliveryFailure()), std::runtime_error);
}

}  // namespace
}  // namespace tandemreel
