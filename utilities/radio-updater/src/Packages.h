#pragma once
// The two kinds of update package that the agent installs, where it looks for them and where it copies them.

#include <string_view>

namespace radio_updater {

struct PackageKind {
    std::string_view fileName;    // name of the source, in /data/local/ or at the top of a USB stick
    std::string_view backupName;  // the source's new name after a good copy, in the same folder
    std::string_view destination;
    bool gnss;  // installed by the GNSS loader, else through recovery
};

inline constexpr std::string_view kLocalFolder = "/data/local/";

/// In the order they are looked for: the OFDM radio package wins when both are present.
inline constexpr PackageKind kPackages[] = {
    {"wireless_ofdm_qv7300.zip", "wireless_ofdm_qv7300_bak.zip", "/cache/qv_ota.zip", false},
    {"GX591_OTA.pkg", "GX591_OTA_bak.pkg", "/tmp/GX591_OTA.pkg", true},
};

}  // namespace radio_updater
