#define LOG_TAG "kvl_daemon"

#include "BlockEvents.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include <log/log.h>

#include "UsbProvision.h"
#include "common/UeventListener.h"

namespace usb_provision {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kSocketBuffer = 64 * 1024;
constexpr size_t kEventMax = 1024;
constexpr auto kSettleDelay = 1s;
constexpr auto kReceiveRetry = 1s;

constexpr Clock::time_point kNoCheck = Clock::time_point::max();

// How long the receive may wait for the next uevent: without limit, or until the pending check.
std::chrono::milliseconds waitUntil(Clock::time_point deadline) {
    if (deadline == kNoCheck) {
        return common::UeventListener::kNoTimeout;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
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
    common::UeventListener uevents;
    if (const int ret = uevents.open(kSocketBuffer); ret != 0) {
        ALOGE("cannot open the uevent socket: %s\n", strerror(-ret));
        return -1;
    }
    Clock::time_point check = kNoCheck;
    std::array<char, kEventMax> buffer;
    for (;;) {
        const ssize_t n = uevents.receive(buffer, waitUntil(check));
        if (n == -ETIMEDOUT) {
            check = kNoCheck;
            onBlockDeviceInserted();
            continue;
        }
        if (n <= 0) {
            ALOGE("uevent receive failed: %s\n", n < 0 ? strerror(static_cast<int>(-n)) : "stopped");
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
