#include "OtaInstaller.h"

#define LOG_TAG "marivold_uav_ota"
#include <cutils/properties.h>
#include <log/log.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "OtaPackage.h"
#include "common/RecoveryCommand.h"

namespace ota {
namespace {

// Init ends every process on the way into recovery; one still running after this did not get there.
constexpr auto kRebootWait = std::chrono::seconds(5);

void rebootToRecovery() {
    ALOGI("Rebooting to recovery");
    if (property_set("sys.powerctl", "reboot,recovery") == 0) {
        std::this_thread::sleep_for(kRebootWait);
    } else {
        ALOGI("Cannot set sys.powerctl: %s", strerror(errno));
    }
    ALOGI("Rebooting to recovery failed");
}

}  // namespace

void runOtaInstaller() {
    ALOGI("in function installpackage");
    const std::string package = findPackage();

    std::array<char, PROPERTY_VALUE_MAX> functions{};
    if (property_get("ro.build.functions", functions.data(), "") <= 0) {
        ALOGI("Failed to read the version");
        return;
    }
    ALOGI("The version_prop value is %s\n", functions.data());
    ALOGI("The update package path is %s\n", package.c_str());

    const std::string prefix = packagePrefix(functions.data());
    ALOGI("The default version value is %s, length is %d", prefix.c_str(), static_cast<int>(prefix.size()));
    if (!package.starts_with(prefix)) {
        ALOGI("The ota update package is wrong");
        return;
    }

    ALOGI("The ota update package file is %s", package.c_str());
    ALOGI("the fileArg is %s%s", std::string(common::kUpdatePackageArg).c_str(), package.c_str());
    if (const int ret = common::writeRecoveryCommand(package, common::RecoveryLayout::kPadded); ret != 0) {
        // Recovery started without its command would wait for someone at the unit: stay in this system.
        ALOGI("Open file failed");
        ALOGI("Cannot write %s: %s", common::kRecoveryCommandFile, strerror(-ret));
        return;
    }
    ALOGI("Write command to file cache/recovery/command");
    rebootToRecovery();
}

}  // namespace ota
