#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "qv_pex_pub/pub_timer.h"

namespace {

using namespace std::chrono_literals;

/// Waits up to a generous deadline for `done`, re-testing it now and then.
template <typename F>
bool eventually(F done, std::chrono::seconds limit = 20s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(PubTimer, AOneShotTimerFiresOnceAndAPeriodicOneRepeats) {
    std::atomic<int> once{0};
    std::atomic<int> periodic{0};
    TimerId a = kNoTimer;
    TimerId b = kNoTimer;
    ASSERT_EQ(createTimer(&a, [&] { ++once; }), 0);
    ASSERT_EQ(createTimer(&b, [&] { ++periodic; }), 0);
    EXPECT_NE(a, kNoTimer);
    EXPECT_NE(a, b);
    ASSERT_EQ(setTimer(a, 5, TIMER_MODE_ONCE), 0);
    ASSERT_EQ(setTimer(b, 5, TIMER_MODE_PERIODIC), 0);
    EXPECT_TRUE(eventually([&] { return periodic >= 5; }));
    EXPECT_EQ(once, 1);
    // Arming again fires again; 0 ms disarms the periodic one.
    ASSERT_EQ(setTimer(a, 1), 0);
    EXPECT_TRUE(eventually([&] { return once == 2; }));
    ASSERT_EQ(setTimer(b, 0, TIMER_MODE_PERIODIC), 0);
    const int stopped = periodic;
    ASSERT_EQ(setTimer(a, 30), 0);
    EXPECT_TRUE(eventually([&] { return once == 3; }));
    EXPECT_LE(periodic, stopped + 1);  // one expiry may have been under way
    EXPECT_EQ(deleteTimer(&a), 0);
    EXPECT_EQ(deleteTimer(&b), 0);
    EXPECT_EQ(a, kNoTimer);
    EXPECT_EQ(b, kNoTimer);
}

TEST(PubTimer, ADeletedTimerNeverFiresAndItsHandleNamesNothing) {
    std::atomic<int> fired{0};
    TimerId t = kNoTimer;
    ASSERT_EQ(createTimer(&t, [&] { ++fired; }), 0);
    ASSERT_EQ(setTimer(t, 20), 0);
    const TimerId stale = t;
    EXPECT_EQ(deleteTimer(&t), 0);
    EXPECT_EQ(setTimer(stale, 1), -1);
    EXPECT_EQ(setTimer(kNoTimer, 1), -101);
    EXPECT_EQ(deleteTimer(&t), 0);  // -1: nothing to do

    // Creating over a live handle replaces that timer.
    std::atomic<int> second{0};
    ASSERT_EQ(createTimer(&t, [&] { ++fired; }), 0);
    const TimerId first = t;
    ASSERT_EQ(createTimer(&t, [&] { ++second; }), 0);
    EXPECT_NE(t, first);
    EXPECT_EQ(setTimer(first, 1), -1);
    ASSERT_EQ(setTimer(t, 1), 0);
    EXPECT_TRUE(eventually([&] { return second == 1; }));
    EXPECT_EQ(fired, 0);
    deleteTimer(&t);
    EXPECT_EQ(createTimer(nullptr, [] {}), -101);
    EXPECT_EQ(createTimer(&t, nullptr), -101);
}

TEST(PubTimer, DeletionWaitsForARunningProcedure) {
    struct Shared {
        std::mutex m;
        std::condition_variable cv;
        bool entered = false;
        bool release = false;
        int result = 0;  // plain: only the wait in deleteTimer orders the write before the read
    };
    auto shared = std::make_unique<Shared>();
    TimerId t = kNoTimer;
    ASSERT_EQ(createTimer(&t,
                          [s = shared.get()] {
                              std::unique_lock<std::mutex> lk(s->m);
                              s->entered = true;
                              s->cv.notify_all();
                              s->cv.wait_for(lk, 20s, [&] { return s->release; });
                              lk.unlock();
                              s->result = 42;
                          }),
              0);
    ASSERT_EQ(setTimer(t, 1), 0);
    {
        std::unique_lock<std::mutex> lk(shared->m);
        ASSERT_TRUE(shared->cv.wait_for(lk, 20s, [&] { return shared->entered; }));
    }
    std::thread releaser([s = shared.get()] {
        std::this_thread::sleep_for(50ms);  // lets deleteTimer start waiting first
        std::lock_guard<std::mutex> lk(s->m);
        s->release = true;
        s->cv.notify_all();
    });
    EXPECT_EQ(deleteTimer(&t), 0);
    EXPECT_EQ(shared->result, 42);
    releaser.join();
    shared.reset();  // a procedure still running now would touch freed memory
}

TEST(PubTimer, AProcedureMayReplaceOrDeleteItsOwnTimer) {
    // The pattern of a time-out that re-arms itself while data flows, then gives up. Only timer threads touch
    // the handle until `done` says the last of them has finished with it.
    static std::atomic<int> runs{0};
    static std::atomic<bool> done{false};
    static TimerId timer = kNoTimer;
    static std::function<void()> rearm;
    rearm = [] {
        if (++runs < 3) {
            createTimer(&timer, rearm);
            setTimer(timer, 1);
        } else {
            deleteTimer(&timer);
            done = true;
        }
    };
    TimerId first = kNoTimer;
    ASSERT_EQ(createTimer(&first, rearm), 0);
    timer = first;
    ASSERT_EQ(setTimer(first, 1), 0);
    EXPECT_TRUE(eventually([] { return done.load(); }));
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(timer, kNoTimer);
    EXPECT_EQ(setTimer(first, 1), -1);  // replaced on the first run
}

}  // namespace
