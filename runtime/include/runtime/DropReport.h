#pragma once
// Counts what a component drops and says when to report it, at most once a second, so that a flood of bad input
// costs one log line a second instead of one a drop. Used by the one thread that drops (or under its lock).

#include <chrono>
#include <cstdint>

namespace runtime {

class DropReport {
public:
    /// Counts one drop. True when a report is due; `*since` is then the number of drops since the last report.
    bool count(uint64_t* since) {
        ++mCount;
        const auto now = std::chrono::steady_clock::now();
        if (mReported && now - mLast < std::chrono::seconds(1)) {
            return false;
        }
        *since = mCount;
        mCount = 0;
        mLast = now;
        mReported = true;
        return true;
    }

private:
    uint64_t mCount = 0;
    std::chrono::steady_clock::time_point mLast{};
    bool mReported = false;
};

}  // namespace runtime
