#include "RadioSwitch.h"

#include <string.h>

#include <cerrno>
#include <chrono>

#include <cutils/properties.h>

#include "ThermalLog.h"
#include "qvradio/at_exchange.h"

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
    // The answer is given a second and not examined: the modem takes its time, and the next hot event repeats
    // an off anyway.
    const qvradio::AtAnswer answer = qvradio::atExchange(kRadioPort, to.command, kSettle);
    if (answer.end == qvradio::AtEnd::NotOpen) {
        THERMAL_LOGE("%s, Fail to open %s: %s", to.name, kRadioPort, strerror(answer.error));
        return;
    }
    // The property says what this daemon did to the radio: a command that never left says nothing.
    if (answer.end == qvradio::AtEnd::WriteFailed) {
        THERMAL_LOGE("%s, Fail to write %s: %s", to.name, kRadioPort, strerror(answer.error));
        return;
    }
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
