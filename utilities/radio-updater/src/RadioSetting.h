#pragma once
// The radio setting that the marker file /data/local/ota_mode asks for, sent through the modem service's AT
// port.

#include <string>

namespace radio_updater {

inline constexpr const char* kRadioSettingPort = "/dev/TTYRVX18";
inline constexpr const char* kRadioSettingCommand = "AT^DRPC=,5,\"25\",1,8\r\n";

/// Sends the setting on `port` and reads its answer. Returns true when the modem said "OK".
bool applyRadioSetting(const std::string& port = kRadioSettingPort);

}  // namespace radio_updater
