#pragma once
// Applying a USB stick's karvel.cfg: the USB gadget setting, a file and a folder copied into /data, and the
// unit's OFDM role (0 master on the air side, 1 slave on the ground side), which is programmed into the modem
// through rvxd's AT port and takes effect with a reboot.
//
// Everything runs on the program's one thread, from its uevent loop (BlockEvents.h).

#include <string>
#include <string_view>

#include "KarvelConfig.h"

namespace usb_provision {

inline constexpr int kRoleMaster = 0;
inline constexpr int kRoleSlave = 1;

inline constexpr const char* kConfigName = "karvel.cfg";
inline constexpr const char* kMounts = "/proc/mounts";
inline constexpr const char* kMountPrefix = "/mnt/media_rw/";
inline constexpr const char* kCopyDir = "/data/karvel/";
inline constexpr const char* kFolderDir = "/data/";
inline constexpr const char* kAtPort = "/dev/TTYRVX18";
inline constexpr const char* kRoleProperty = "ril.qv.qvmodule.device.type";
inline constexpr const char* kUsbConfigProperty = "sys.usb.config";
inline constexpr const char* kLedDir = "/sys/devices/a0590000.qv7300_led_gpio/";

/// The stick's mount point in the text of /proc/mounts: on the first line holding "/mnt/media_rw/", the text
/// from there up to the next blank, with "/" added. Empty when no line holds it.
std::string usbDiskPathIn(std::string_view mounts);

/// The stick's mount point from /proc/mounts into `path`. 0, or -1 when it cannot be read or has no stick.
int getUsbDiskPath(std::string& path);

/// The role that the unit runs now: 0 when ril.qv.qvmodule.device.type is "0", else 1 (also when unset).
int getOfdmType();

/// Programs `role` into the modem over one opening of the AT port: radio off, the AOCN device type, radio on,
/// each answered by "OK" within a few seconds. A failing step is logged by its name and the next one still
/// made. 0, or -1 when the AT port cannot be opened or any step failed.
int setOfdmType(int role);

/// Applies the configuration file at `path` (see KarvelConfig.h for its form). A role change ends with a
/// reboot request.
void processConfig(const std::string& path);

/// Looks for karvel.cfg in the root of the stick and applies it; runs a second after the last block event.
void onBlockDeviceInserted();

}  // namespace usb_provision
