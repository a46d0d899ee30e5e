#include "runtime/Semaphore.h"

#include <cerrno>
#include <ctime>

namespace runtime {

Semaphore::Semaphore() {
    sem_init(&mSem, 0, 0);
}

Semaphore::~Semaphore() {
    sem_destroy(&mSem);
}

int Semaphore::wait(long timeoutms) {
    timespec deadline{};
    if (timeoutms <= 0 || clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) {
        while (sem_wait(&mSem) != 0 && errno == EINTR) {
        }
        return 0;
    }
    const long long ns = deadline.tv_nsec + (timeoutms % 1000) * 1000000LL;
    deadline.tv_sec += static_cast<time_t>(timeoutms / 1000 + ns / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(ns % 1000000000LL);
    while (sem_clockwait(&mSem, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
    return 0;
}

void Semaphore::post() {
    sem_post(&mSem);
}

}  // namespace runtime
