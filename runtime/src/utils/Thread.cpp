#include "runtime/Thread.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/ThreadName.h"

namespace runtime {

Thread::Thread() = default;
Thread::~Thread() = default;

bool Thread::threadLoop() {
    return false;
}

int Thread::run(const char* pName) {
    std::lock_guard lock(mMutex);
    if (mIsRunning) {
        return 0;
    }
    memset(mName, 0, sizeof(mName));
    if (pName != nullptr) {
        strncpy(mName, pName, sizeof(mName) - 1);
    }
    if (pthread_create(&mTask, nullptr, &Thread::threadTask, this) != 0) {
        return -4;
    }
    mIsRunning = true;
    return 0;
}

int Thread::join() {
    std::lock_guard lock(mMutex);
    if (!mIsRunning) {
        return 0;
    }
    if (pthread_join(mTask, nullptr) != 0) {
        return -4;
    }
    mIsRunning = false;
    return 0;
}

void* Thread::threadTask(void* self) {
    auto* thread = static_cast<Thread*>(self);
    common::nameThisThread(thread->mName);
    while (thread->threadLoop()) {
    }
    return nullptr;
}

int Thread::sleep(int timeMs) {
    if (timeMs < 1) {
        return -2;
    }
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    constexpr long kStep = 10000000;  // 10 ms
    long long ns = until.tv_nsec + static_cast<long long>(timeMs % 1000) * 1000000LL;
    until.tv_sec += timeMs / 1000;
    // Up to the next 10 ms boundary; a value already on one moves a further step.
    ns = (ns / kStep + 1) * kStep;
    until.tv_sec += static_cast<time_t>(ns / 1000000000LL);
    until.tv_nsec = static_cast<long>(ns % 1000000000LL);
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == 0 ? 0 : -1;
}

}  // namespace runtime
