// Threads, semaphores and timers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/Clock.h"
#include "runtime/Semaphore.h"
#include "runtime/Thread.h"
#include "runtime/Timer.h"

namespace runtime::test {
namespace {

using namespace std::chrono_literals;

class Counting : public Thread {
public:
    std::atomic<int> passes{0};

protected:
    bool threadLoop() override { return ++passes < 5; }
};

TEST(Thread, LoopRunsUntilItReturnsFalseAndJoins) {
    Counting thread;
    ASSERT_EQ(thread.run("a-name-of-twenty-ch"), 0);
    EXPECT_EQ(thread.run("second"), 0);  // already running: the first name stays
    ASSERT_EQ(thread.join(), 0);
    EXPECT_EQ(thread.passes, 5);
    EXPECT_STREQ(thread.getName(), "a-name-of-twen");
    EXPECT_EQ(thread.join(), 0);
}

TEST(Thread, BaseLoopEndsAtOnce) {
    Thread thread;
    ASSERT_EQ(thread.run("base"), 0);
    EXPECT_EQ(thread.join(), 0);
}

TEST(Thread, SleepRefusesNonPositiveTimesAndSleepsAtLeastTheTime) {
    EXPECT_EQ(Thread::sleep(0), -2);
    EXPECT_EQ(Thread::sleep(-5), -2);
    const auto before = std::chrono::steady_clock::now();
    ASSERT_EQ(Thread::sleep(1), 0);
    EXPECT_GT(std::chrono::steady_clock::now() - before, 1ms);
    ASSERT_EQ(Thread::sleep(999), 0);
}

TEST(Semaphore, CountsPostsAndTimesOut) {
    Semaphore sema;
    sema.post();
    sema.post();
    EXPECT_EQ(sema.wait(0), 0);
    EXPECT_EQ(sema.wait(0), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(sema.wait(100), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - before, 100ms);
}

class Ticks : public TimesUp {
public:
    void timesUp() override {
        std::lock_guard lock(mLock);
        ++mCount;
        mCv.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mLock);
        return mCv.wait_for(lock, 10s, [&] { return mCount >= count; });
    }
    int count() {
        std::lock_guard lock(mLock);
        return mCount;
    }

private:
    std::mutex mLock;
    std::condition_variable mCv;
    int mCount = 0;
};

TEST(Timer, CallsBackEveryPeriodUntilStopped) {
    Timer timer;
    Ticks ticks;
    EXPECT_EQ(timer.start(nullptr, 10), -2);
    EXPECT_EQ(timer.start(&ticks, 0), -2);
    ASSERT_EQ(timer.start(&ticks, 10), 0);
    EXPECT_EQ(timer.start(&ticks, 10), -4);
    EXPECT_TRUE(ticks.waitFor(3));
    timer.stop();
    const int stopped = ticks.count();
    timer.stop();                           // nothing when stopped
    ASSERT_EQ(timer.start(&ticks, 10), 0);  // and it starts again
    EXPECT_TRUE(ticks.waitFor(stopped + 1));
}

TEST(Timer, NegativePeriodWaitsUntilStop) {
    Timer timer;
    Ticks ticks;
    ASSERT_EQ(timer.start(&ticks, -1), 0);
    timer.stop();
    EXPECT_EQ(ticks.count(), 0);
}

TEST(Clock, RunningTimeAndCalendar) {
    const int first = get_running_time_us();
    std::this_thread::sleep_for(20ms);
    const int second = get_running_time_us();
    EXPECT_GE(static_cast<unsigned>(second) - static_cast<unsigned>(first), 20000u);
    EXPECT_EQ(get_calendar_time(nullptr), nullptr);
    calendar_t cal{};
    ASSERT_EQ(get_calendar_time(&cal), &cal);
    char expected[32];
    snprintf(expected, sizeof(expected), "%02d-%02d %02d:%02d:%02d.%06d", cal.mon, cal.day, cal.hour, cal.min, cal.sec,
             cal.usec);
    EXPECT_STREQ(cal.str, expected);
    EXPECT_GE(cal.mon, 1);
    EXPECT_LE(cal.mon, 12);
}

}  // namespace
}  // namespace runtime::test
