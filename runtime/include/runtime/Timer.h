#pragma once
// A periodic timer: its own thread "TimerTask" calls TimesUp::timesUp() every interval until stop(). The period is
// a delay between callbacks (interval plus the callback's run time), measured on the monotonic clock.
// start() and stop() are called by the owner; timesUp() runs on the timer thread and must not start or stop its
// own timer.

#include <atomic>
#include <memory>

#include "runtime/Mutex.h"
#include "runtime/Semaphore.h"
#include "runtime/Thread.h"

namespace runtime {

class TimesUp {
public:
    virtual void timesUp() = 0;
    virtual ~TimesUp() = default;
};

class Timer {
public:
    Timer();
    virtual ~Timer();

    /// 0; -2 for a period of 0 or a null callback; -4 when already running. A negative period waits without
    /// limit, so the callback never runs until stop().
    int start(TimesUp* pTimesUp, int timeMs);
    /// Stops and joins the timer thread; nothing when not running.
    void stop();

private:
    class TimerTask : public Thread {
    public:
        explicit TimerTask(Timer* timer) : mTimer(timer) {}

    protected:
        bool threadLoop() override;

    private:
        Timer* mTimer;
    };

    bool timerTaskHandler();

    Mutex mMutex;
    Semaphore mSema;
    bool mInitDone = false;
    int mWaitTimeMs = 0;
    std::atomic<bool> mIsTaskRunning{false};
    std::unique_ptr<TimerTask> mTask;
    TimesUp* mTimesUp = nullptr;
};

}  // namespace runtime
