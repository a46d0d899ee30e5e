#pragma once
// The base of every thread of the daemons: a subclass overrides threadLoop(), which runs again for as long as it
// returns true. The owner starts it with run(name) and, after telling its loop to stop, waits for it with join().
// The destructor neither stops nor joins: owners join before they delete.

#include <pthread.h>

#include "runtime/Mutex.h"

namespace runtime {

class Thread {
public:
    Thread();
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    /// Starts the thread under a name of at most 14 characters. 0 (also when already running), -4 when the thread
    /// cannot be created.
    virtual int run(const char* pName);
    /// Waits for the thread to end. 0 (also when not running), -4 when the wait fails.
    int join();
    const char* getName() const { return mName; }

    /// Sleeps at least `timeMs` and up to 10 ms more, until a 10 ms boundary of the monotonic clock.
    /// -2 for `timeMs` below 1, -1 when the sleep fails or a signal interrupts it.
    static int sleep(int timeMs);

protected:
    /// One pass of the thread's body; the base ends the thread at once.
    virtual bool threadLoop();

private:
    static void* threadTask(void* self);

    Mutex mMutex;
    bool mIsRunning = false;
    char mName[15] = {};
    pthread_t mTask{};
};

}  // namespace runtime
