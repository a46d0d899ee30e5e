#pragma once
// The resident side of the update agent: it polls /data/local/ and a mounted USB stick for update packages,
// copies and checks each one it finds and installs it (the OFDM radio package through recovery, the GNSS
// receiver's firmware through gnss-flasher), and applies the radio setting that a marker file asks for.
//
// All of it runs on the one thread that calls run().

#include <optional>
#include <string>
#include <string_view>

#include "OtaReceiver.h"
#include "Packages.h"

namespace radio_updater {

inline constexpr const char* kMarkerFile = "/data/local/ota_mode";
inline constexpr const char* kMountsFile = "/proc/mounts";
inline constexpr const char* kGnssLog = "/data/rtk_log";

/// The folder of the first USB stick in a mount table ("/mnt/media_rw/NAME/"), or nothing.
std::optional<std::string> stickFolder(std::string_view mounts);

class UpdateWatcher {
public:
    /// Polls for ever.
    [[noreturn]] void run();

    /// One pass of the loop. Returns how long to wait before the next one, in milliseconds.
    int pass();

private:
    struct Source {
        const PackageKind* kind;
        std::string path;
    };
    std::optional<Source> findSource(const PackageKind& kind) const;
    void install(const Source& source);
    void loadGnss(const std::string& package);

    OtaReceiver mReceiver;
};

}  // namespace radio_updater
