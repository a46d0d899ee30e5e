#include "common/UeventListener.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <cutils/uevent.h>

namespace common {

int UeventListener::open(int bufferSize) {
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) {
        return -errno;
    }
    UniqueFd socket(uevent_open_socket(bufferSize, true));
    if (!socket) {
        return -errno;
    }
    // Non-blocking, so that a message of another sender, which the receive drops, cannot leave us waiting
    // past a stop().
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
        return -errno;
    }
    mWake = std::move(wake);
    mSocket = std::move(socket);
    return 0;
}

ssize_t UeventListener::receive(std::span<char> buffer, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    if (!mSocket) {
        return mStopped ? 0 : -EBADF;
    }
    // One deadline for the whole wait: dropped messages of other senders must not extend it.
    const auto deadline = Clock::now() + std::max(timeout, std::chrono::milliseconds(0));
    while (!mStopped) {
        int wait = -1;
        if (timeout >= std::chrono::milliseconds(0)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fds[] = {{mSocket.get(), POLLIN, 0}, {mWake.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait);
        if (ready == 0) {
            return -ETIMEDOUT;
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (mStopped || (fds[1].revents & POLLIN) != 0) {
            break;
        }
        if ((fds[0].revents & (POLLIN | POLLERR)) == 0) {
            continue;
        }
        const ssize_t n = uevent_kernel_multicast_recv(mSocket.get(), buffer.data(), buffer.size());
        if (n > 0) {
            return n;
        }
        // ENOBUFS: the kernel dropped uevents while we were slow; the next ones still come.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
            return -errno;
        }
    }
    return 0;
}

void UeventListener::stop() {
    mStopped = true;
    if (mWake) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(mWake.get(), &one, sizeof(one));
    }
}

}  // namespace common
