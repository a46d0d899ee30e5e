#include "PowerupMode.h"

#define LOG_TAG "marivold_boot_mode"
#include <cutils/properties.h>
#include <log/log.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "BootReason.h"
#include "FactoryMode.h"
#include "HeadRead.h"
#include "SerialNumber.h"

namespace powerup {
namespace {

constexpr const char* kBootInfoPath = "/proc/bootinfo";
constexpr size_t kBootInfoMax = 1023;
constexpr const char* kPowerupReasonPath = "/sys/bootinfo/powerup_reason";
constexpr size_t kPowerupReasonMax = 99;

void setProperty(const char* name, const char* value) {
    if (property_set(name, value) != 0) {
        ALOGE("PUPD: cannot set %s to %s: %s\n", name, value, strerror(errno));
    }
}

BootEvidence readEvidence() {
    std::array<char, PROPERTY_VALUE_MAX> bootMode{};
    property_get("ro.bootmode", bootMode.data(), "unknow");
    return {bootMode.data(), readHead(kBootInfoPath, kBootInfoMax), readHead(kPowerupReasonPath, kPowerupReasonMax)};
}

}  // namespace

void runPowerupMode() {
    ALOGI("MARIVOLD POWER UP\n");
    ALOGI("PUPD: qel_boot_mode\n");
    for (const PropertySetting& setting : bootProperties(decideBootReason(readEvidence()))) {
        setProperty(setting.name, setting.value);
    }

    const std::optional<std::string> factoryBootMode = readHead(kFactoryBootModePath, kFactoryBootModeMax);
    publishSerialNumber(factoryBootMode);
    if (const std::optional<std::string> value = factoryModeValue(factoryBootMode)) {
        setProperty("sys.qv.fxtmode", value->c_str());
    }
}

}  // namespace powerup
