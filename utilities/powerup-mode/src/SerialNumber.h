#pragma once
// The unit's serial number, published at boot as sys.qv.serialno and as the USB gadget's serial. The
// manufacturing test leaves it in /fxt/sn.txt; a unit whose file is lost still has it in the factory NVRAM
// image, from which the file is made again.

#include <sys/types.h>

#include <optional>
#include <string>

namespace powerup {

inline constexpr const char* kSerialFile = "/fxt/sn.txt";
inline constexpr const char* kFactoryNvramFile = "/fxt/nvram_fxt_data.bin";
inline constexpr long kNvramSerialOffset = 1376;
inline constexpr const char* kUsbSerialFile = "/sys/class/android_usb/android0/iSerial";
/// What stands for the serial number when the unit has none, and in factory test 1.
inline constexpr const char* kPlaceholderSerial = "0123456789ABCDEF";
/// Group "radio", which the factory files belong to.
inline constexpr gid_t kSerialFileGroup = 1001;

/// Sets sys.qv.serialno (always, possibly to an empty text), writes the USB gadget's serial when the unit has
/// one, and makes /fxt/sn.txt again when the number came from the NVRAM image. `factoryBootMode` is the text of
/// the factory-test boot-mode file, if it could be read.
void publishSerialNumber(const std::optional<std::string>& factoryBootMode);

}  // namespace powerup
