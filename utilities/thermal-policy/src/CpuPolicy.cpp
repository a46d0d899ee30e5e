#include "CpuPolicy.h"

#include <algorithm>

namespace thermal {

namespace {

constexpr int kCool = 75;  // at or below: no limits
constexpr int kHot = 85;   // above: one core
constexpr int kMinStepCpus = 2;
// With two cores the clock steps two table entries at a time, while it is well away from the table's end.
constexpr int kTwoCpuStep = 2;
constexpr int kTwoCpuMargin = 8;

}  // namespace

CpuPolicy::CpuPolicy(int lastIndex, int cpus, int level)
    : mLastIndex(lastIndex),
      mCpus(std::clamp(cpus, 1, kAllCpus)),
      mLevel(std::clamp(level, 0, std::max(lastIndex, 0))) {}

std::optional<CpuLimits> CpuPolicy::onTemperature(int t) {
    if (t <= kCool && mCpus == kAllCpus && mLevel == 0) {
        return std::nullopt;
    }
    if (mPrevious == 0) {
        mPrevious = t - 1;
    }
    const bool rising = t > mPrevious;
    if (t <= kCool) {
        mCpus = kAllCpus;
    } else {
        if (rising && mCpus > kMinStepCpus) {
            --mCpus;
        }
        if (t > kHot) {
            mCpus = 1;
        } else if (mPrevious > kHot) {
            mCpus = 2;
            mLevel = 0;
        }
    }

    bool noMoreToAdjust = false;
    if (mCpus == 1) {
        if (rising && mLevel < mLastIndex) {
            ++mLevel;
        }
    } else if (mCpus == 2) {
        if (rising) {
            if (mLevel < mLastIndex - kTwoCpuMargin) {
                mLevel += kTwoCpuStep;
            } else if (mLevel == mLastIndex - kTwoCpuStep) {
                noMoreToAdjust = true;
            }
        }
    } else {
        mLevel = 0;
    }
    mPrevious = t;
    return CpuLimits{mCpus, mLevel, noMoreToAdjust};
}

}  // namespace thermal
