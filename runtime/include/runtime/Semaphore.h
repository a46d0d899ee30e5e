#pragma once
// A counting semaphore (initial count 0) between threads of one process. post() may be called from any thread;
// several posts before a wait are counted. Timed waits run on the monotonic clock, so setting the calendar clock
// (by GPS or by hand) neither stretches nor cuts them.

#include <semaphore.h>

namespace runtime {

class Semaphore {
public:
    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    /// Waits for a post, at most `timeoutms` milliseconds (0 or less: without limit). Always 0: a time-out, a post
    /// and an interruption look alike, so callers re-check their own state after every wake-up.
    int wait(long timeoutms);
    void post();

private:
    sem_t mSem;
};

}  // namespace runtime
