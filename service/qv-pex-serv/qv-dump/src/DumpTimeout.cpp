#include "DumpTimeout.h"

#include "CollectorLog.h"

namespace qv_dump {

DumpTimeout::DumpTimeout(uint32_t periodMs, TimeoutProgress progress)
    : mPeriodMs(periodMs), mProgress(std::move(progress)) {}

void DumpTimeout::createTimer() {
    if (mPeriodMs == 0) {
        CLOG("times is zero, will not create timeout timer.");
        return;
    }
    TimerId id;
    {
        std::lock_guard<std::mutex> guard(mLock);
        if (mStopped) {
            return;
        }
        // One timer, armed afresh each time: replacing it would wait for an expiry that may be the caller.
        if (mId == kNoTimer && ::createTimer(&mId, [this] { onExpiry(); }) != 0) {
            return;
        }
        id = mId;
    }
    setTimer(id, static_cast<int>(mPeriodMs > INT32_MAX ? INT32_MAX : mPeriodMs), TIMER_MODE_ONCE);
}

void DumpTimeout::stop() {
    TimerId id;
    {
        std::lock_guard<std::mutex> guard(mLock);
        mStopped = true;
        id = mId;
        mId = kNoTimer;
    }
    if (id != kNoTimer) {
        const TimerId was = id;
        deleteTimer(&id);
        CLOG("deleteTimer success, timerId[%d]", was);
    }
}

void DumpTimeout::onExpiry() {
    const uint64_t received = mProgress.received();
    if (received != mOldReceived) {
        mOldReceived = received;
        createTimer();
        return;
    }
    const uint64_t readCount = mProgress.readCount();
    if (mProgress.direct() && readCount != mOldReadCount) {
        CLOG(
            "no response within %d seconds during access memory directly. will continue. "
            "g_old_read_mem_count:%lu; read_count:%lu",
            static_cast<int>(mPeriodMs / 1000), static_cast<unsigned long>(mOldReadCount),
            static_cast<unsigned long>(readCount));
        mOldReadCount = readCount;
        createTimer();
        return;
    }
    mTimedOut = true;
    CLOGE("no response within %d seconds. will exit. g_old_receive_count:%lu; g_cur_receive_count:%lu",
          static_cast<int>(mPeriodMs / 1000), static_cast<unsigned long>(mOldReceived),
          static_cast<unsigned long>(received));
    mProgress.expired();
}

}  // namespace qv_dump
