#include "WTimer.h"

#include <chrono>
#include <cstdio>
#include <new>

namespace zor {
namespace {

constexpr int kMaxWaitMs = 10;

WTimer* sTimers = nullptr;
uint64_t sPass = 0;

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

WTimer* add_wtimer(void* p, wtimer_cb_fp func, int64_t timeout_ms) {
    auto* timer = func != nullptr ? new (std::nothrow) WTimer{nowMs() + timeout_ms, p, func, sTimers, 0} : nullptr;
    if (timer == nullptr) {
        printf("invaild timer=NULL\n");
        return nullptr;
    }
    sTimers = timer;
    return timer;
}

void mod_wtimer(WTimer* timer, int64_t timeout_ms) {
    if (timer != nullptr) {
        timer->timeout = nowMs() + timeout_ms;
    }
}

void release_wtimer(WTimer* timer) {
    for (WTimer** link = &sTimers; *link != nullptr; link = &(*link)->next) {
        if (*link == timer) {
            *link = timer->next;
            delete timer;
            return;
        }
    }
}

int process_wtimer() {
    // A callback may release any timer or add new ones, so the walk starts over after each call; each timer
    // runs at most once a pass, also when its callback leaves it due.
    ++sPass;
    const int64_t now = nowMs();
    for (bool ran = true; ran;) {
        ran = false;
        for (WTimer* t = sTimers; t != nullptr; t = t->next) {
            if (t->timeout <= now && t->pass != sPass) {
                t->pass = sPass;
                t->func(t);
                ran = true;
                break;
            }
        }
    }
    int64_t wait = kMaxWaitMs;
    const int64_t later = nowMs();
    for (const WTimer* t = sTimers; t != nullptr; t = t->next) {
        if (t->timeout - later < wait) {
            wait = t->timeout - later;
        }
    }
    return static_cast<int>(wait < 0 ? 0 : wait);
}

}  // namespace zor
