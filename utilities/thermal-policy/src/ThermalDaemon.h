#pragma once
// thermal-policy's daemon: temperature uevents in; CPU limits (CpuPolicy) written to sysfs and the modem's
// radio switched (RadioSwitch) out. One thread, which waits in the uevent receive.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "CpuPolicy.h"
#include "common/UeventListener.h"
#include "common/UniqueFd.h"

namespace thermal {

inline constexpr const char* kCpusMax = "/sys/devices/platform/tolva-hotplug/hotplug/cpus_max";
inline constexpr const char* kScalingMaxFreq = "/sys/devices/system/cpu/cpu0/cpufreq/scaling_max_freq";
inline constexpr const char* kAvailableFrequencies =
    "/sys/devices/system/cpu/cpu0/cpufreq/scaling_available_frequencies";

class ThermalDaemon {
public:
    /// Opens the sysfs files, reads the frequency table and the limits that the files hold now (the state to
    /// start from), and opens the uevent socket. 0, or -1 (logged).
    int start();

    /// Handles uevents until the socket fails (uevents that the kernel dropped in a burst are no failure).
    /// Returns 0 then.
    int run();

    /// One temperature event: the radio rule, then the CPU rule.
    void onTemperature(int t);

private:
    common::UniqueFd mCpusMax;
    common::UniqueFd mMaxFreq;
    common::UeventListener mUevents;
    std::vector<int32_t> mFrequencies;
    std::optional<CpuPolicy> mPolicy;
};

}  // namespace thermal
