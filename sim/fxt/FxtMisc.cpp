// Stands in for the unit's factory library fxt.qv2750.misc: each function records its call in
// /dev/log/fxt-misc and returns what the test set in /data/sim/fxt/<function> (0 when nothing is set).
// create_devinfo fills the caller's buffer with /data/sim/fxt/devinfo.

#include <cstring>
#include <string>

#include "Recorder.h"

using fxt_double::record;
using fxt_double::settingInt;

extern "C" {

// The library's interface, as the daemon looks it up.
int create_devinfo(char* buffer, int size);
int enter_idle();
int fxt_usb_charger_enable(int type);
int fxt_check_system_sanity();
int IsChargeState();
int fxt1_gpio_test();

__attribute__((visibility("default"))) int create_devinfo(char* buffer, int size) {
    record("fxt-misc", "create_devinfo " + std::to_string(size));
    const std::string text = fxt_double::setting("devinfo", "board info");
    if (buffer != nullptr && size > 0) {
        const size_t n = text.size() < static_cast<size_t>(size) ? text.size() : static_cast<size_t>(size);
        memcpy(buffer, text.data(), n);
    }
    return settingInt("create_devinfo", 0);
}

__attribute__((visibility("default"))) int enter_idle() {
    record("fxt-misc", "enter_idle");
    return settingInt("enter_idle", 0);
}

__attribute__((visibility("default"))) int fxt_usb_charger_enable(int type) {
    record("fxt-misc", "fxt_usb_charger_enable " + std::to_string(type));
    return settingInt("fxt_usb_charger_enable", 0);
}

__attribute__((visibility("default"))) int fxt_check_system_sanity() {
    record("fxt-misc", "fxt_check_system_sanity");
    return settingInt("fxt_check_system_sanity", 0);
}

__attribute__((visibility("default"))) int IsChargeState() {
    record("fxt-misc", "IsChargeState");
    return settingInt("IsChargeState", 0);
}

__attribute__((visibility("default"))) int fxt1_gpio_test() {
    record("fxt-misc", "fxt1_gpio_test");
    return settingInt("fxt1_gpio_test", 0);
}

}  // extern "C"
