#pragma once
// LightRefBase<T>: a strong count alone, for objects that are never referenced weakly. T is the most
// derived class (or has a virtual destructor), which the last decStrong deletes.

#include <atomic>
#include <cstdint>

namespace android {

template <typename T>
class LightRefBase {
public:
    void incStrong(const void* /*id*/) const { mCount.fetch_add(1, std::memory_order_relaxed); }
    void decStrong(const void* /*id*/) const {
        if (mCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete static_cast<const T*>(this);
        }
    }
    int32_t getStrongCount() const { return mCount.load(std::memory_order_relaxed); }

protected:
    LightRefBase() = default;
    ~LightRefBase() = default;

private:
    mutable std::atomic<int32_t> mCount{0};
};

}  // namespace android
