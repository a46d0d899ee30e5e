#include "RadioSetting.h"

#include <stdio.h>

#include <chrono>

#include "qvradio/at_exchange.h"

namespace radio_updater {

namespace {

// The modem answers within a second; a silent port must not hold the watcher for ever.
constexpr auto kReplyLimit = std::chrono::seconds(3);

}  // namespace

bool applyRadioSetting(const std::string& port) {
    const qvradio::AtAnswer answer = qvradio::atExchange(port.c_str(), kRadioSettingCommand, kReplyLimit);
    if (answer.end == qvradio::AtEnd::NotOpen) {
        printf("open device failed\n");
        return false;
    }
    printf("reply:%s\n", answer.text.c_str());
    const bool ok = answer.ok();
    printf(ok ? "AT_SET_BW success\n" : "AT_SET_BW failed\n");
    return ok;
}

}  // namespace radio_updater
