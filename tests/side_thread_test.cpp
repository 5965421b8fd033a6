/*
 * Checks that tasks handed to another thread all run, and that their exceptions come back to the
 * caller. The tasks write to the test's own locals, so results are read only after a wait, the end
 * of the object's scope or the return of a paired run.
 */
#include "common/side_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace tandemreel {
namespace {

TEST(SideThread, RunsEachTaskAwayFromTheCallerAndWaitReturnsOnceItIsDone) {
    SideThread side;
    const std::thread::id caller = std::this_thread::get_id();
    int done = 0;
    std::thread::id ranOn;
    for (int task = 1; task <= 3; ++task) {
        side.start([&, task] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ranOn = std::this_thread::get_id();
            done = task;
        });
        // done and ranOn are not atomic; this wait is what makes reading them below sound.
        side.wait();
        EXPECT_EQ(done, task);
        EXPECT_NE(ranOn, caller);
    }
}

TEST(SideThread, NoTaskStartedIsLostByTheNextStartOrTheEnd) {
    std::atomic<int> ran{0};
    {
        // The inner scope ends before the count is read, so the destructor has to finish the last
        // task.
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

TEST(BothAtOnce, RunsBothTasksAtOnceAndThrowsOnlyOnceBothAreDone) {
    BothAtOnce both;
    std::atomic<int> running{0};
    std::atomic<int> together{0};
    both.run([&](int) {
        ++running;
        // Bounded to about 200 ms, so tasks run one after the other fail the test instead of
        // hanging it: the first would give up seeing 1, leaving together at 1.
        for (int k = 0; k < 200 && running < 2; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        together += running == 2 ? 1 : 0;
    });
    EXPECT_EQ(together, 2);
    std::atomic<bool> secondDone{false};
    // Task 0 throws at once while the other still sleeps; an exception passed on early would find
    // secondDone false.
    EXPECT_THROW(both.run([&](int k) {
        if (k == 0) {
            throw std::runtime_error("first");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        secondDone = true;
    }),
                 std::runtime_error);
    EXPECT_TRUE(secondDone);
}

}  // namespace
}  // namespace tandemreel
