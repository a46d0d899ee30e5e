#pragma once
// A plain non-recursive lock. lock()/unlock() make it usable with std::lock_guard and std::unique_lock.

#include <mutex>

namespace runtime {

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    int lock() {
        mMutex.lock();
        return 0;
    }
    void unlock() { mMutex.unlock(); }

private:
    std::mutex mMutex;
};

}  // namespace runtime
