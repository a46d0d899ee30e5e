#include "RadioSwitch.h"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <cutils/properties.h>

#include "ThermalLog.h"
#include "common/FileIo.h"
#include "common/UniqueFd.h"

namespace thermal {

namespace {

using namespace std::chrono_literals;

constexpr int kOffAbove = 125;
constexpr int kOnAtOrBelow = 99;
constexpr auto kSettle = 1s;

struct Switch {
    const char* command;
    const char* property;
    const char* name;  // for the log
};
constexpr Switch kOff{"AT+CFUN=4\r\n", "1", "off"};
constexpr Switch kOn{"AT+CFUN=1\r\n", "0", "on"};

void flip(const Switch& to) {
    common::UniqueFd port(::open(kRadioPort, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!port) {
        THERMAL_LOGE("%s, Fail to open %s: %s", to.name, kRadioPort, strerror(errno));
        return;
    }
    // The reply is not waited for: the modem takes its time, and the next event repeats an off anyway.
    common::writeAll(port.get(), to.command);
    std::this_thread::sleep_for(kSettle);
    if (property_set(kResetProperty, to.property) != 0) {
        THERMAL_LOGE("cannot set %s: %s", kResetProperty, strerror(errno));
    }
}

}  // namespace

RadioAction radioAction(int t, std::string_view resetProperty) {
    if (t > kOffAbove) {
        return RadioAction::Off;
    }
    if (t <= kOnAtOrBelow && !resetProperty.starts_with('0')) {
        return RadioAction::On;
    }
    return RadioAction::None;
}

void applyRadioRule(int t) {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kResetProperty, value, "0");
    switch (radioAction(t, value)) {
        case RadioAction::Off:
            flip(kOff);
            break;
        case RadioAction::On:
            flip(kOn);
            break;
        case RadioAction::None:
            break;
    }
}

}  // namespace thermal
