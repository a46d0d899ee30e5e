#pragma once
// Why the unit was powered up, and the properties that tell the rest of the system. The reason is decided from
// the boot-mode property and the kernel's boot information; only the prefixes of their texts count.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace powerup {

enum class BootReason { FactoryRecovery, RtcAlarm, Charger, Normal };

/// What the reason is decided from. A file that could not be opened or read is absent, which no test matches.
struct BootEvidence {
    std::string bootMode;                      // ro.bootmode ("unknow" when unset)
    std::optional<std::string> bootInfo;       // /proc/bootinfo
    std::optional<std::string> powerupReason;  // /sys/bootinfo/powerup_reason
};

/// The value of the CID_RECOVER_BOOT line of the kernel's boot information ("CID_RECOVER_BOOT : 0x01"): what
/// follows ": " on that line, up to the next white space and at most 31 characters. None without such a line.
std::optional<std::string> cidRecoverBoot(std::string_view bootInfo);

/// The first reason whose test holds, in the order factory recovery, RTC alarm, charger; else a normal start.
/// Logs what decided it.
BootReason decideBootReason(const BootEvidence& evidence);

struct PropertySetting {
    const char* name;
    const char* value;
};

/// The properties that announce `reason`. Those not listed are left as they are.
std::span<const PropertySetting> bootProperties(BootReason reason);

}  // namespace powerup
