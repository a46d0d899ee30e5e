#include "qv_pex_pub/pub_timer.h"

#include <android/log.h>
#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "qv_pex_pub/pub_status.h"

using namespace qv_pex_pub;
using Clock = std::chrono::steady_clock;

// Timer lines carry the tag of the program that keeps the timers.
#define TIMER_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, program_invocation_short_name, __VA_ARGS__)

namespace {

struct Timer {
    TimerId id = kNoTimer;
    std::function<void()> procedure;
    pthread_t thread{};

    std::mutex lock;  // guards what follows
    std::condition_variable changed;
    bool stop = false;
    bool armed = false;
    Clock::time_point due;
    Clock::duration period{};  // zero for a one-shot timer
    unsigned generation = 0;   // counts settings, so a wait notices that it was re-armed
};

/// All live timers by handle. Never destroyed: a timer thread may still run while the process exits.
struct Registry {
    std::mutex lock;
    std::map<TimerId, std::shared_ptr<Timer>> timers;
    TimerId next = 0;
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

// Set on timer threads, so that a deletion from a procedure does not wait.
thread_local bool tOnTimerThread = false;

/// What a timer thread owns: the last reference may be its own once its timer was deleted.
struct ThreadStart {
    std::shared_ptr<Timer> timer;
};

void runTimer(Timer& t) {
    std::unique_lock<std::mutex> lk(t.lock);
    while (!t.stop) {
        if (!t.armed) {
            t.changed.wait(lk);
            continue;
        }
        const unsigned setting = t.generation;
        t.changed.wait_until(lk, t.due, [&] { return t.stop || t.generation != setting; });
        if (t.stop || t.generation != setting || Clock::now() < t.due) {
            continue;
        }
        if (t.period != Clock::duration::zero()) {
            t.due += t.period;
            // A procedure that outlasts its period skips the expiries it missed instead of running back to back.
            const auto now = Clock::now();
            if (t.due <= now) {
                t.due = now + t.period;
            }
        } else {
            t.armed = false;
        }
        lk.unlock();
        t.procedure();
        lk.lock();
    }
}

void* timerThread(void* arg) {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(arg));
    tOnTimerThread = true;
    runTimer(*start->timer);
    return nullptr;
}

std::shared_ptr<Timer> findTimer(TimerId id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const auto it = r.timers.find(id);
    return it == r.timers.end() ? nullptr : it->second;
}

}  // namespace

int createTimer(TimerId* timerId, std::function<void()> procedure) {
    if (timerId == nullptr || !procedure) {
        TIMER_LOG("invalid parameter.");
        return PUB_ERR_INVALID_PARAM;
    }
    if (*timerId != kNoTimer) {
        deleteTimer(timerId);
    }
    auto timer = std::make_shared<Timer>();
    timer->procedure = std::move(procedure);
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        do {
            timer->id = r.next;
            r.next = r.next == INT32_MAX ? 0 : r.next + 1;
        } while (r.timers.count(timer->id) != 0);
    }
    auto start = std::make_unique<ThreadStart>(ThreadStart{timer});
    const int err = pthread_create(&timer->thread, nullptr, timerThread, start.get());
    if (err != 0) {
        TIMER_LOG("timer_create, error: %d - %s", err, strerror(err));
        TIMER_LOG("timer_create, error, id is -1.");
        return PUB_ERR_FAIL;
    }
    start.release();  // the thread owns it now
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.timers.emplace(timer->id, timer);
    }
    *timerId = timer->id;
    TIMER_LOG("createTimer success, timerId[%d]", *timerId);
    return PUB_OK;
}

int setTimer(TimerId timerId, int timeMSec, int mode) {
    if (timerId == kNoTimer || timeMSec < 0) {
        TIMER_LOG("invalid parameter.timerId:%d; timeMSec:%d.", timerId, timeMSec);
        return PUB_ERR_INVALID_PARAM;
    }
    const std::shared_ptr<Timer> timer = findTimer(timerId);
    if (timer == nullptr) {
        TIMER_LOG("timer_settime errorr: %d - %s", EINVAL, strerror(EINVAL));
        return PUB_ERR_FAIL;
    }
    {
        std::lock_guard<std::mutex> guard(timer->lock);
        const auto after = std::chrono::milliseconds(timeMSec);
        timer->armed = timeMSec > 0;
        timer->due = Clock::now() + after;
        timer->period = mode == TIMER_MODE_PERIODIC ? Clock::duration(after) : Clock::duration::zero();
        ++timer->generation;
    }
    timer->changed.notify_all();
    TIMER_LOG("setTimer success, timerId[%d], timeMSec:%d. ", timerId, timeMSec);
    return PUB_OK;
}

int deleteTimer(TimerId* timerId) {
    if (timerId == nullptr) {
        TIMER_LOG("invalid parameter.");
        return PUB_ERR_INVALID_PARAM;
    }
    if (*timerId == kNoTimer) {
        return PUB_OK;
    }
    TIMER_LOG("delete timer.timerId:%d.", *timerId);
    std::shared_ptr<Timer> timer;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        const auto it = r.timers.find(*timerId);
        if (it != r.timers.end()) {
            timer = std::move(it->second);
            r.timers.erase(it);
        }
    }
    *timerId = kNoTimer;
    if (timer == nullptr) {
        return PUB_OK;  // deleted already, by another thread or a procedure
    }
    {
        std::lock_guard<std::mutex> guard(timer->lock);
        timer->stop = true;
    }
    timer->changed.notify_all();
    if (tOnTimerThread) {
        pthread_detach(timer->thread);
    } else {
        pthread_join(timer->thread, nullptr);
    }
    return PUB_OK;
}
