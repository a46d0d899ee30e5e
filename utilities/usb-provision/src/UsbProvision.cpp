#define LOG_TAG "kvl_daemon"

#include "UsbProvision.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <cutils/properties.h>
#include <log/log.h>

#include "TreeCopy.h"
#include "common/FileIo.h"
#include "qvradio/at_exchange.h"

namespace usb_provision {

namespace {

using namespace std::chrono_literals;

// The modem answers within a second; a silent port must not hold the tool (and the reboot) for ever.
constexpr auto kReplyLimit = 3s;
constexpr auto kRebootDelay = 5s;

// Stop the role that runs now: the other one is not running, and the new one starts after the reboot.
constexpr const char* kRoleService[] = {"zor-master", "zor-slave"};

struct LedValue {
    const char* name;
    const char* value;
};
// The unit shows that it is being re-provisioned until the reboot.
constexpr LedValue kRoleChangeLeds[] = {{"qv7300_led", "1"}, {"qv7300_led2", "0"}, {"qv7300_led3", "0"}};

struct RoleStep {
    const char* command;
    const char* failure;
};
constexpr RoleStep kRadioOff{"AT+CFUN=0\r\n", "AT_CFUN_OFF failed\n"};
constexpr RoleStep kRoleSteps[] = {{"AT^DAOCNDI=,0\r\n", "AT_MASTER failed\n"},
                                   {"AT^DAOCNDI=,1\r\n", "AT_SLAVE failed\n"}};
constexpr RoleStep kRadioOn{"AT+CFUN=1\r\n", "AT_CFUN_ON failed\n"};

/// True when the modem said OK; a failure is logged by the step's name.
bool runStep(qvradio::AtPort& port, const RoleStep& step) {
    const qvradio::AtAnswer answer = port.exchange(step.command, kReplyLimit);
    if (answer.end == qvradio::AtEnd::WriteFailed) {
        ALOGE("write device failed\n");
    }
    if (!answer.ok()) {
        ALOGE("%s", step.failure);
        return false;
    }
    return true;
}

// The stick's mount point, or empty (logged) when there is none.
std::string stickPath() {
    std::string path;
    if (getUsbDiskPath(path) != 0) {
        ALOGE("no USB disk mounted\n");
        path.clear();
    }
    return path;
}

// A value from the stick names a path below its mount point; one that leads out of it is refused.
bool checkedValue(const char* key, const std::string& value) {
    if (!staysBelow(value)) {
        ALOGE("%s: '%s' is no path on the USB disk; skipped\n", key, value.c_str());
        return false;
    }
    return true;
}

void copyFileStep(const std::string& value) {
    struct stat st {};
    if (::stat(kCopyDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (const int ret = makeDirs(kCopyDir); ret != 0) {
            ALOGE("cannot make %s: %s\n", kCopyDir, strerror(-ret));
        }
    }
    const std::string stick = stickPath();
    if (stick.empty() || !checkedValue("copy_file", value)) {
        return;
    }
    copyFileInto(stick, value, kCopyDir);
    ::sync();
}

void copyFolderStep(const std::string& value) {
    const std::string stick = stickPath();
    if (stick.empty() || !checkedValue("copy_folder", value)) {
        return;
    }
    copyTreeInto(stick, value, kFolderDir);
    ::sync();
}

void changeRole(int current, int wanted) {
    const char* service = kRoleService[current];
    if (property_set("ctl.stop", service) != 0) {
        ALOGE("stop %s failed: %s\n", service, strerror(errno));
    }
    for (const LedValue& led : kRoleChangeLeds) {
        const std::string path = std::string(kLedDir) + led.name;
        if (const int ret = common::writeSysfs(path, led.value); ret != 0) {
            ALOGE("cannot write %s: %s\n", path.c_str(), strerror(-ret));
        }
    }
    // The reboot follows all the same: the unit then starts in the role its modem holds.
    if (setOfdmType(wanted) != 0) {
        ALOGE("setOfdmType(%d) failed\n", wanted);
    }
    std::this_thread::sleep_for(kRebootDelay);
    ::sync();
    if (property_set("sys.powerctl", "reboot") != 0) {
        ALOGE("reboot failed: %s\n", strerror(errno));
    }
}

}  // namespace

std::string usbDiskPathIn(std::string_view mounts) {
    while (!mounts.empty()) {
        const size_t end = mounts.find('\n');
        const std::string_view line = mounts.substr(0, end);
        mounts = end == std::string_view::npos ? std::string_view{} : mounts.substr(end + 1);
        const size_t at = line.find(kMountPrefix);
        if (at != std::string_view::npos) {
            const std::string_view rest = line.substr(at);
            return std::string(rest.substr(0, rest.find(' '))) + "/";
        }
    }
    return {};
}

int getUsbDiskPath(std::string& path) {
    std::string mounts;
    if (common::readFile(kMounts, mounts) != 0) {
        return -1;
    }
    path = usbDiskPathIn(mounts);
    return path.empty() ? -1 : 0;
}

int getOfdmType() {
    char value[PROPERTY_VALUE_MAX] = {};
    property_get(kRoleProperty, value, "-1");
    return strcmp(value, "0") == 0 ? kRoleMaster : kRoleSlave;
}

int setOfdmType(int role) {
    qvradio::AtPort port(kAtPort);
    if (!port.isOpen()) {
        ALOGE("open device failed\n");
        return -1;
    }
    // Every step is made even after one failed: the radio must not stay off for want of the role.
    bool ok = runStep(port, kRadioOff);
    ok = runStep(port, kRoleSteps[role == kRoleMaster ? kRoleMaster : kRoleSlave]) && ok;
    ok = runStep(port, kRadioOn) && ok;
    return ok ? 0 : -1;
}

void processConfig(const std::string& path) {
    KarvelConfig config;
    readConfigFile(path, config);
    if (const auto it = config.find("usb_config"); it != config.end()) {
        if (property_set(kUsbConfigProperty, it->second.c_str()) != 0) {
            ALOGE("set USB config property failed\n");
        }
    }
    if (const auto it = config.find("copy_file"); it != config.end()) {
        copyFileStep(it->second);
    }
    if (const auto it = config.find("copy_folder"); it != config.end()) {
        copyFolderStep(it->second);
    }
    if (const auto it = config.find("ofdm_type"); it != config.end()) {
        const int current = getOfdmType();
        const int wanted = it->second == "master" ? kRoleMaster : kRoleSlave;
        if (current != wanted) {
            changeRole(current, wanted);
        }
    }
}

void onBlockDeviceInserted() {
    ALOGE("onBlockDeviceInserted\n");
    std::string stick;
    if (getUsbDiskPath(stick) != 0) {
        return;
    }
    const std::string path = stick + kConfigName;
    struct stat st {};
    // Whatever is there is looked at, a link too: the reading refuses all but a plain file, and says so.
    if (::lstat(path.c_str(), &st) == 0) {
        processConfig(path);
    }
}

}  // namespace usb_provision
