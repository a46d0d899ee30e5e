#include "RadioSetting.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>

#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace radio_updater {

namespace {

constexpr size_t kReplyMax = 256;
constexpr auto kReplyDelay = std::chrono::seconds(1);
// After the delay the reply is normally there; a silent port must not hold the watcher for ever.
constexpr int kReplyTimeoutMs = 2000;

}  // namespace

bool applyRadioSetting(const std::string& port) {
    common::UniqueFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        printf("open device failed\n");
        return false;
    }
    if (common::writeAll(fd.get(), std::string_view(kRadioSettingCommand)) != 0) {
        printf("AT_SET_BW failed\n");
        return false;
    }
    std::this_thread::sleep_for(kReplyDelay);

    char reply[kReplyMax + 1] = {};
    pollfd ready{fd.get(), POLLIN, 0};
    int polled;
    do {
        polled = ::poll(&ready, 1, kReplyTimeoutMs);
    } while (polled < 0 && errno == EINTR);
    ssize_t n = 0;
    if (polled > 0) {
        n = ::read(fd.get(), reply, kReplyMax);
    }
    const std::string_view text(reply, n > 0 ? static_cast<size_t>(n) : 0);
    printf("reply:%.*s\n", static_cast<int>(text.size()), text.data());
    const bool ok = text.find("OK") != std::string_view::npos;
    printf(ok ? "AT_SET_BW success\n" : "AT_SET_BW failed\n");
    return ok;
}

}  // namespace radio_updater
