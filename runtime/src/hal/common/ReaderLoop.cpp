#include "hal/common/ReaderLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace runtime {

ReaderLoop::~ReaderLoop() {
    close();
}

bool ReaderLoop::open(int fd, Pass pass, void* transport) {
    mFd = fd;
    mPass = pass;
    mTransport = transport;
    mWake.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!mWake) {
        return false;
    }
    mRunning = true;
    mThread = std::thread([this] { body(); });
    return true;
}

bool ReaderLoop::start() {
    std::lock_guard lock(mLock);
    if (mStarted) {
        return false;
    }
    mStarted = true;
    mStartCv.notify_all();
    return true;
}

void ReaderLoop::stop() {
    std::lock_guard lock(mLock);
    mStarted = false;
}

void ReaderLoop::close() {
    if (!mThread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mLock);
        mRunning = false;
        mStartCv.notify_all();
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(mWake.get(), &one, sizeof(one));
    mThread.join();
}

void ReaderLoop::body() {
    while (mRunning) {
        // A started reader passes straight on: the lock is for waiting, and a pass may be one datagram.
        if (!mStarted) {
            std::unique_lock lock(mLock);
            mStartCv.wait(lock, [this] { return mStarted || !mRunning; });
        }
        if (!mRunning) {
            break;
        }
        mPass(mTransport);
    }
}

bool ReaderLoop::waitReadable() {
    pollfd fds[2] = {{mFd, POLLIN, 0}, {mWake.get(), POLLIN, 0}};
    while (mRunning) {
        const int ready = poll(fds, 2, -1);
        if (!mRunning) {
            return false;
        }
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return true;
        }
    }
    return false;
}

bool ReaderLoop::pause(int ms) {
    pollfd wake{mWake.get(), POLLIN, 0};
    poll(&wake, 1, ms);
    return mRunning;
}

}  // namespace runtime
