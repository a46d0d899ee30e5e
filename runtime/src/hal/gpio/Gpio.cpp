#include "runtime/Gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/UniqueFd.h"

namespace {
constexpr const char* kGpioRoot = "/sys/class/gpio";
}

int hw_gpio_read(unsigned number, unsigned* value) {
    if (value == nullptr || number >= 1000) {
        return -2;
    }
    *value = 0;
    char path[127];
    snprintf(path, sizeof(path), "%s/gpio%u/value", kGpioRoot, number);
    common::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        // Not exported yet: export it (the direction is left as it is) and try again.
        char exportPath[64];
        snprintf(exportPath, sizeof(exportPath), "%s/export", kGpioRoot);
        common::UniqueFd exportFd(open(exportPath, O_WRONLY | O_CLOEXEC));
        if (!exportFd) {
            return -11;
        }
        char digits[4] = {};
        snprintf(digits, sizeof(digits), "%u", number);
        if (write(exportFd.get(), digits, sizeof(digits)) <= 0) {
            return -4;
        }
        exportFd.reset();
        fd.reset(open(path, O_RDONLY | O_CLOEXEC));
        if (!fd) {
            return -11;
        }
    }
    char text[5] = {};
    if (read(fd.get(), text, 4) < 1) {
        return -11;
    }
    *value = static_cast<unsigned>(strtoul(text, nullptr, 10));
    return 0;
}
