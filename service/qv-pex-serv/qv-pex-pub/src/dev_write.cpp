#include "qv_pex_pub/dev_write.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "pub_log.h"

namespace {

// A device that takes nothing for this long has stopped reading.
constexpr auto kStallLimit = std::chrono::milliseconds(1000);
// The longest wait between two looks at the stop flag.
constexpr int kWaitMs = 10;

void pauseMs(long ms) {
    timespec pause{0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

/// Waits for room on a device that refused bytes for want of it: up to kWaitMs, less when room comes. True when
/// the device reported room; one that reports room and still refuses is then paused briefly, never spun on.
bool waitForRoom(int fd, bool roomReportedBefore) {
    if (roomReportedBefore) {
        pauseMs(1);
    }
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, kWaitMs) == 1 && (p.revents & POLLOUT) != 0;
}

}  // namespace

int write_to_device(int fd, const uint8_t* data, size_t length, const std::atomic<bool>* stop) {
    if (fd <= 0) {
        PUB_LOG("fd(%d) is not valid.", fd);
        return -1;
    }
    if (data == nullptr) {
        PUB_LOG("buf_ptr is null");
        return -1;
    }
    if (length == 0) {
        PUB_LOG("buf_len(%zu) is not valid.", length);
        return -1;
    }
    size_t left = length;
    int failure = ETIMEDOUT;
    bool roomReported = false;
    auto lastProgress = std::chrono::steady_clock::now();
    for (;;) {
        const ssize_t n = ::write(fd, data + (length - left), left);
        const int err = n < 0 ? errno : 0;
        if (n > 0) {
            left -= static_cast<size_t>(n);
            lastProgress = std::chrono::steady_clock::now();
            roomReported = false;
            if (left == 0) {
                return 0;
            }
            continue;
        }
        if (err != 0 && err != EINTR) {
            failure = err;
        }
        if (stop != nullptr && stop->load()) {
            PUB_LOG("write to device stopped, len_tmp:%zu, fd:%d.", left, fd);
            errno = ECANCELED;
            return -1;
        }
        if (std::chrono::steady_clock::now() - lastProgress >= kStallLimit) {
            break;
        }
        if (err == EAGAIN) {
            roomReported = waitForRoom(fd, roomReported);
        } else if (err != EINTR) {
            pauseMs(kWaitMs);  // another failure: tried again at the same pace until the limit
        }
    }
    PUB_LOG("write to device failure (timeout) len_tmp:%zu, fd:%d.", left, fd);
    errno = failure;
    return -1;
}
