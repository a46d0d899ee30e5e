#pragma once
// The reader thread of a transport (serial or UDP): it waits for start(), then runs the transport's pass again and
// again until close(). A pass blocks in waitReadable() while the line is quiet, so an idle reader uses no CPU;
// stop() lets the current pass finish (its delivery included) and then parks the thread until the next start().
// close() wakes a blocked pass, ends the thread and joins it; the transport's callbacks stay valid until then.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/UniqueFd.h"

namespace runtime {

class ReaderLoop {
public:
    using Pass = void (*)(void* transport);

    ReaderLoop() = default;
    ~ReaderLoop();
    ReaderLoop(const ReaderLoop&) = delete;
    ReaderLoop& operator=(const ReaderLoop&) = delete;

    /// Starts the thread, parked until start(). False when the thread or its wake-up cannot be had.
    bool open(int fd, Pass pass, void* transport);
    /// True when this call started the loop (false when it was already started).
    bool start();
    void stop();
    bool isStarted() const { return mStarted; }
    /// Ends the thread and waits for it.
    void close();

    // For the pass, on the reader thread.
    /// Waits until the descriptor is readable (or hung up). False when the loop is closing.
    bool waitReadable();
    /// Sleeps `ms` milliseconds unless the loop closes first. False when it is closing.
    bool pause(int ms);
    bool isRunning() const { return mRunning; }

private:
    void body();

    int mFd = -1;
    Pass mPass = nullptr;
    void* mTransport = nullptr;
    common::UniqueFd mWake;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStarted{false};
    std::mutex mLock;
    std::condition_variable mStartCv;
    std::thread mThread;
};

/// Logs a lasting error once and again only when it changes, so a hung-up line does not flood the log.
class ErrorThrottle {
public:
    /// True when `err` should be logged now.
    bool shouldLog(int err) {
        const bool changed = err != mLast;
        mLast = err;
        return changed;
    }
    void reset() { mLast = 0; }

private:
    int mLast = 0;
};

/// How long a reader waits before it retries a line that keeps failing.
inline constexpr int READER_ERROR_BACKOFF_MS = 200;
/// How long a reader waits before it asks its owner again for room.
inline constexpr int READER_NO_ROOM_RETRY_MS = 1;

}  // namespace runtime
