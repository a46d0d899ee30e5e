#include "qv_pex_pub/dev_write.h"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "pub_log.h"

namespace {

constexpr int kAttempts = 100;
constexpr long kPauseNs = 10 * 1000000L;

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
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const ssize_t n = ::write(fd, data + (length - left), left);
        if (n > 0) {
            left -= static_cast<size_t>(n);
        }
        if (left == 0) {
            return 0;
        }
        if (stop != nullptr && stop->load()) {
            PUB_LOG("write to device stopped, len_tmp:%zu, fd:%d.", left, fd);
            return -1;
        }
        timespec pause{0, kPauseNs};
        nanosleep(&pause, nullptr);
    }
    PUB_LOG("write to device failure (timeout) len_tmp:%zu, fd:%d.", left, fd);
    return -1;
}
