/*
 * Runs a worker thread that calls a TimesUp callback after each wait, over and over, until stop()
 * clears the running flag, wakes the wait and joins the thread.
 */
#include "runtime/Timer.h"

#include <mutex>

namespace runtime {

Timer::Timer() : mTask(std::make_unique<TimerTask>(this)) {
    mInitDone = true;
}

Timer::~Timer() {
    stop();
}

int Timer::start(TimesUp* pTimesUp, int timeMs) {
    if (!mInitDone) {
        return -4;
    }
    if (timeMs == 0 || pTimesUp == nullptr) {
        return -2;
    }
    std::lock_guard lock(mMutex);
    if (mIsTaskRunning) {
        return -4;
    }
    mTimesUp = pTimesUp;
    mWaitTimeMs = timeMs;
    // Set before run(), because a new thread that finds the flag false leaves its loop at once.
    mIsTaskRunning = true;
    if (mTask->run("TimerTask") != 0) {
        mIsTaskRunning = false;
        return -4;
    }
    return 0;
}

void Timer::stop() {
    std::lock_guard lock(mMutex);
    if (!mIsTaskRunning) {
        return;
    }
    mIsTaskRunning = false;
    // Cuts the current wait short, so that join() need not sit out the rest of mWaitTimeMs.
    mSema.post();
    mTask->join();
}

bool Timer::timerTaskHandler() {
    while (mIsTaskRunning) {
        mSema.wait(mWaitTimeMs);
        if (!mIsTaskRunning) {
            break;
        }
        mTimesUp->timesUp();
    }
    return false;
}

bool Timer::TimerTask::threadLoop() {
    return mTimer != nullptr && mTimer->timerTaskHandler();
}

}  // namespace runtime
