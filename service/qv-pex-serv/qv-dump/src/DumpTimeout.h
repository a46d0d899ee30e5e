#pragma once
// qv-dump's time-out: the run ends when a whole period passes without a byte from the device and without
// progress of a direct block read.
//
// createTimer() is called on the receive thread after the first request, on the save thread after each direct
// block, and from the expiry itself, which runs on the timer's own thread; stop() on the main thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "qv_pex_pub/pub_timer.h"

namespace qv_dump {

struct TimeoutProgress {
    std::function<uint64_t()> received;   ///< bytes read from the device so far
    std::function<bool()> direct;         ///< a direct block is being read
    std::function<uint64_t()> readCount;  ///< bytes of it read so far
    std::function<void()> expired;        ///< ends the run
};

class DumpTimeout {
public:
    DumpTimeout(uint32_t periodMs, TimeoutProgress progress);
    ~DumpTimeout() { stop(); }
    DumpTimeout(const DumpTimeout&) = delete;
    DumpTimeout& operator=(const DumpTimeout&) = delete;

    /// Arms the time-out for a whole period from now. A period of 0 means none.
    void createTimer();
    /// Removes the timer; a running expiry is waited for. Nothing arms it afterwards.
    void stop();

    bool timedOut() const { return mTimedOut.load(); }

private:
    void onExpiry();

    const uint32_t mPeriodMs;
    TimeoutProgress mProgress;
    std::mutex mLock;  // guards mId and mStopped
    TimerId mId = kNoTimer;
    bool mStopped = false;
    // Touched by the expiry alone, which runs on one thread.
    uint64_t mOldReceived = 0;
    uint64_t mOldReadCount = 0;
    std::atomic<bool> mTimedOut{false};
};

}  // namespace qv_dump
