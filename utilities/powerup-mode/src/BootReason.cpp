#include "BootReason.h"

#define LOG_TAG "marivold_boot_mode"
#include <log/log.h>

namespace powerup {
namespace {

constexpr std::string_view kCidName = "CID_RECOVER_BOOT";
constexpr size_t kCidValueMax = 31;

constexpr PropertySetting kFactoryRecovery[] = {
    {"tcmd.cid.recover.boot", "1"},
    {"tcmd.suspend", "1"},
};
constexpr PropertySetting kRtcAlarm[] = {
    {"tcmd.suspend", "0"},
    {"sys.chargeonly.mode", "0"},
    {"sys.alarmboot.mode", "1"},
    {"sys.alarmboot.radio.on", "0"},
};
constexpr PropertySetting kCharger[] = {
    {"sys.chargeonly.mode", "1"},
};
constexpr PropertySetting kNormal[] = {
    {"tcmd.suspend", "0"},
    {"sys.chargeonly.mode", "0"},
    {"sys.alarmboot.mode", "0"},
};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool bootModeIs(const BootEvidence& evidence, std::string_view prefix) {
    if (!evidence.bootMode.starts_with(prefix)) {
        return false;
    }
    ALOGI("PUPD: bootmode=%s\n", evidence.bootMode.c_str());
    return true;
}

bool powerupReasonIs(const BootEvidence& evidence, std::string_view prefix) {
    return evidence.powerupReason && evidence.powerupReason->starts_with(prefix);
}

bool cidSaysRecovery(const BootEvidence& evidence) {
    if (!evidence.bootInfo) {
        return false;
    }
    const std::optional<std::string> value = cidRecoverBoot(*evidence.bootInfo);
    if (!value) {
        return false;
    }
    ALOGI("PUPD: cid_recover_boot=%s\n", value->c_str());
    return value->starts_with("0x01");
}

}  // namespace

std::optional<std::string> cidRecoverBoot(std::string_view bootInfo) {
    // The name must begin a line; the first line of the file counts as well.
    size_t start = 0;
    while (start < bootInfo.size()) {
        size_t end = bootInfo.find('\n', start);
        if (end == std::string_view::npos) {
            end = bootInfo.size();
        }
        const std::string_view line = bootInfo.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with(kCidName)) {
            continue;
        }
        const size_t colon = line.find(": ", kCidName.size());
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view rest = line.substr(colon + 2);
        while (!rest.empty() && isBlank(rest.front())) {
            rest.remove_prefix(1);
        }
        size_t length = 0;
        while (length < rest.size() && length < kCidValueMax && !isBlank(rest[length])) {
            ++length;
        }
        return std::string(rest.substr(0, length));
    }
    return std::nullopt;
}

BootReason decideBootReason(const BootEvidence& evidence) {
    if (bootModeIs(evidence, "cidtcmd") || cidSaysRecovery(evidence)) {
        ALOGI("PUPD: check_cid_recover_boot: 1\n");
        return BootReason::FactoryRecovery;
    }
    if (bootModeIs(evidence, "rtc_alarm") || powerupReasonIs(evidence, "rtc_alarm")) {
        ALOGI("PUPD: boot_reason_alarm: 1\n");
        return BootReason::RtcAlarm;
    }
    if (bootModeIs(evidence, "usb_charger") || powerupReasonIs(evidence, "usb_charger")) {
        ALOGI("PUPD: boot_reason_charge_only: 1\n");
        return BootReason::Charger;
    }
    ALOGI("PUPD: qel_boot_mode 12m: 0\n");
    return BootReason::Normal;
}

std::span<const PropertySetting> bootProperties(BootReason reason) {
    switch (reason) {
        case BootReason::FactoryRecovery:
            return kFactoryRecovery;
        case BootReason::RtcAlarm:
            return kRtcAlarm;
        case BootReason::Charger:
            return kCharger;
        case BootReason::Normal:
            break;
    }
    return kNormal;
}

}  // namespace powerup
