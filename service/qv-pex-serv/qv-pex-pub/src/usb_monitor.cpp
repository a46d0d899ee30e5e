#include "qv_pex_pub/usb_monitor.h"

#include <cstring>
#include <string_view>

#include "common/UeventListener.h"
#include "pub_log.h"

namespace {

// The receive buffer the monitor asks for: a USB state event is short.
constexpr int kReceiveBuffer = 1024;

}  // namespace

std::string_view usb_state_field(const char* event, size_t n) {
    // The event is a row of zero-ended "KEY=value" strings; the first that names the USB state counts.
    for (size_t i = 0; i < n;) {
        const std::string_view field(event + i, strnlen(event + i, n - i));
        if (field.find("USB_STATE") != std::string_view::npos) {
            return field;
        }
        i += field.size() + 1;
    }
    return {};
}

int monitor_usb_event(common::UeventListener* given) {
    PUB_LOG("%s()", "monitor_usb_event");
    common::UeventListener own;
    common::UeventListener& listener = given != nullptr ? *given : own;
    if (given == nullptr) {
        if (const int err = own.open(kReceiveBuffer); err != 0) {
            PUB_LOG("call socket error: %d - %s", -err, strerror(-err));
            return -1;
        }
    }
    char event[2048];
    for (;;) {
        const ssize_t n = listener.receive(std::span<char>(event, sizeof(event) - 1));
        if (n == 0) {
            return 1;
        }
        if (n < 0) {
            PUB_LOG("monitor_usb_event receive error: %d - %s", static_cast<int>(-n), strerror(static_cast<int>(-n)));
            return -1;
        }
        event[n] = '\0';
        const std::string_view state = usb_state_field(event, static_cast<size_t>(n));
        if (state.empty()) {
            continue;
        }
        PUB_LOG("monitor_usb_event usb_status:[%.*s]", static_cast<int>(state.size()), state.data());
        if (state.find("DISCONNECTED") != std::string_view::npos) {
            PUB_LOG("monitor_usb_event get usb disconnect event");
            PUB_LOG("monitor_usb_event get usb disconnect event, will exit program");
            return 0;
        }
        if (state.find("CONFIGURED") != std::string_view::npos) {
            PUB_LOG("monitor_usb_event get usb CONFIGURED event");
        } else {
            PUB_LOG("monitor_usb_event get usb other status event");
        }
    }
}
