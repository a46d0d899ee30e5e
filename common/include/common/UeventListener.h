#pragma once
// A kernel uevent listener whose blocking receive another thread can end: the daemons' uevent threads wait in
// receive() and are stopped by stop() before what they use goes away.
//
// receive() runs on the listening thread; stop() may be called from any thread or a signal handler.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <span>

#include "common/UniqueFd.h"

namespace common {

class UeventListener {
public:
    /// The receive buffer that the daemons ask for.
    static constexpr int kDefaultBufferSize = 64 * 1024;

    UeventListener() = default;
    UeventListener(const UeventListener&) = delete;
    UeventListener& operator=(const UeventListener&) = delete;

    /// Opens the kernel uevent socket. Returns 0, or -errno.
    int open(int bufferSize = kDefaultBufferSize);

    /// Waits for the next uevent that the kernel sent (those of other senders are dropped) and copies at most
    /// buffer.size() bytes of it. Uevents that the kernel dropped while the caller was slow (ENOBUFS) are passed
    /// over. Returns its length, 0 once stop() was called, -ETIMEDOUT when `timeout` (if not negative) passed
    /// first, or -errno (-EBADF unopened).
    ssize_t receive(std::span<char> buffer, std::chrono::milliseconds timeout = kNoTimeout);

    static constexpr std::chrono::milliseconds kNoTimeout{-1};

    /// Ends a waiting receive() and makes every later one return 0.
    void stop();

private:
    UniqueFd mSocket;
    UniqueFd mWake;  // an eventfd written by stop()
    std::atomic<bool> mStopped{false};
};

}  // namespace common
