#define LOG_TAG "kvl_daemon"

#include "BlockEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include <cutils/uevent.h>
#include <log/log.h>

#include "UsbProvision.h"
#include "common/UniqueFd.h"

namespace usb_provision {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSocketBuffer = 64 * 1024;
constexpr size_t kEventMax = 1024;
constexpr auto kSettleDelay = 1s;
constexpr auto kReceiveRetry = 1s;

constexpr Clock::time_point kNoCheck = Clock::time_point::max();

// Milliseconds until `deadline` for poll(): -1 without one, never negative with one.
int pollTimeout(Clock::time_point deadline) {
    if (deadline == kNoCheck) {
        return -1;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool isBlockAdd(std::string_view event) {
    bool add = false;
    bool block = false;
    while (!event.empty()) {
        const size_t end = event.find('\0');
        const std::string_view field = event.substr(0, end);
        event = end == std::string_view::npos ? std::string_view{} : event.substr(end + 1);
        if (field == "ACTION=add") {
            add = true;
        } else if (field.starts_with("SUBSYSTEM=block")) {
            block = true;
        }
    }
    return add && block;
}

int runBlockEventLoop() {
    common::UniqueFd socket(uevent_open_socket(kSocketBuffer, true));
    if (!socket) {
        ALOGE("cannot open the uevent socket: %s\n", strerror(errno));
        return -1;
    }
    // A message of another sender makes poll() report the socket ready, and the receive drops it: it must
    // then return at once, not wait for the kernel's next event past the pending check.
    ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) | O_NONBLOCK);
    Clock::time_point check = kNoCheck;
    std::array<char, kEventMax> buffer;
    for (;;) {
        pollfd pfd{socket.get(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, pollTimeout(check));
        if (ready == 0) {
            check = kNoCheck;
            onBlockDeviceInserted();
            continue;
        }
        if (ready < 0) {
            continue;  // EINTR: the deadline is looked at again
        }
        const ssize_t n = uevent_kernel_multicast_recv(socket.get(), buffer.data(), buffer.size());
        if (n <= 0) {
            if (n < 0 && errno == EAGAIN) {
                continue;  // poll saw a message of another sender, which was dropped
            }
            std::this_thread::sleep_for(kReceiveRetry);
            continue;
        }
        // An event that fills the buffer may have been cut short, so nothing in it can be trusted.
        if (static_cast<size_t>(n) >= kEventMax) {
            continue;
        }
        if (isBlockAdd(std::string_view(buffer.data(), static_cast<size_t>(n)))) {
            check = Clock::now() + kSettleDelay;
        }
    }
}

}  // namespace usb_provision
