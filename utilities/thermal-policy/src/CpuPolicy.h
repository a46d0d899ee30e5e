#pragma once
// How many CPU cores may run and how high the clock may go, stepped by temperature (degrees Celsius, as the
// kernel's THERMAL= value gives it). Up to 75 nothing is limited; above it each rise takes a core away down to
// two, and above 85 one core remains, whose clock steps down the frequency table with every further rise.
// Cooling back to 76..85 from above 85 gives two cores at full clock; at 75 or below everything is lifted.
//
// A plain state machine, called from the daemon's one thread.

#include <optional>

namespace thermal {

struct CpuLimits {
    int cpus;             ///< cores allowed, 1 to 4
    int level;            ///< index into the frequency table (0 = the first, highest, value)
    bool noMoreToAdjust;  ///< two cores and the clock two steps from the table's end
};

class CpuPolicy {
public:
    static constexpr int kAllCpus = 4;

    /// `lastIndex` is the index of the frequency table's last value (-1 for an empty table); `cpus` and
    /// `level` are the limits in force now, brought into range.
    explicit CpuPolicy(int lastIndex, int cpus = kAllCpus, int level = 0);

    int cpus() const { return mCpus; }
    int level() const { return mLevel; }

    /// The limits after a temperature event, or nothing when the event changes nothing (cool and unlimited).
    std::optional<CpuLimits> onTemperature(int t);

private:
    int mLastIndex;
    int mCpus = kAllCpus;
    int mLevel = 0;
    int mPrevious = 0;  // 0: no limiting event yet
};

}  // namespace thermal
