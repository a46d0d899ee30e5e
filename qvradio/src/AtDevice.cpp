#include "qvradio/at_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/AtLogMask.h"

#define LOG_TAG "LMCDEVICE"
#include <log/log.h>

int open_device(const char* path, int flags, int tries, int stopFd) {
    if (path == nullptr) {
        return -1;
    }
    int result = -1;
    for (int attempt = 1; attempt <= tries || attempt == 1; ++attempt) {
        if (access(path, F_OK) != 0) {
            ALOGE("access device %s failed, tried %d (%s)", path, attempt, strerror(errno));
        } else {
            // Never the caller's controlling terminal: a port hangs up when rvxd restarts, and for a service
            // that init started as a session leader the hang-up would be a SIGHUP that ends it.
            result = open(path, flags | O_NOCTTY | O_CLOEXEC);
            if (result > 0) {
                return result;
            }
            ALOGE("open device %s failed, tried %d (%s)", path, attempt, strerror(errno));
            if (result == 0) {
                close(result);  // descriptor 0 is no device of ours: its owner closed standard input
                result = -1;
            }
        }
        // poll passes over a negative descriptor: without a stop this is the plain 1 s pause.
        pollfd stop{stopFd, POLLIN, 0};
        if (poll(&stop, 1, 1000) > 0 && (stop.revents & POLLIN) != 0) {
            ALOGI("open device %s stopped, tried %d", path, attempt);
            return -1;
        }
    }
    return result;
}

int close_device(int fd) {
    if (fd < 1) {
        return fd;
    }
    return close(fd);
}

ssize_t write_device(int fd, const void* data, size_t size) {
    if (fd < 1 || data == nullptr) {
        return -1;
    }
    const auto* bytes = static_cast<const char*>(data);
    ALOGV("write %d bytes: %s", static_cast<int>(size), common::maskAtText({bytes, size}).c_str());
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ALOGE("write device failed (%s)", strerror(errno));
            return n;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
}

ssize_t read_device(int fd, char* buffer, size_t length, int timeoutSeconds) {
    if (fd < 1 || buffer == nullptr || length < 2) {
        return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&p, 1, timeoutSeconds >= 1 ? timeoutSeconds * 1000 : -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        ALOGE("select failed (%s)", strerror(errno));
        return -1;
    }
    if (ready == 0) {
        ALOGE("select timeout");
        return 0;
    }
    if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
        ALOGE("select OK, but fd is not ready");
        return -1;
    }
    memset(buffer, 0, length);
    const ssize_t n = read(fd, buffer, length - 1);
    if (n > 0) {
        ALOGV("read %d bytes: %s", static_cast<int>(n), common::maskAtText({buffer, static_cast<size_t>(n)}).c_str());
        return n;
    }
    ALOGE("read failed (%s)", strerror(errno));
    return -1;
}
