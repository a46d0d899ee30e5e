/*
 * Writes a decimal value and a newline to one LED's sysfs file, so 2 goes out as "2\n".
 */
#include "dpc/Leds.h"

#include <string>

#include "common/FileIo.h"
#include "runtime/Log.h"

namespace zor {

void setLed(Led led, int value) {
    // Indexed by the Led value, so the order must follow the enum: Led::Two picks qv7300_led2.
    static constexpr const char* kFiles[] = {
        "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led",
        "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led2",
        "/sys/devices/a0590000.qv7300_led_gpio/qv7300_led3",
    };
    const char* file = kFiles[static_cast<int>(led)];
    const std::string text = std::to_string(value) + "\n";
    const int ret = common::writeSysfs(file, text);
    if (ret != 0) {
        LOGW("set %s to %d failed: %d", file, value, ret);
    }
}

}  // namespace zor
