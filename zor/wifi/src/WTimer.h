#pragma once
// The millisecond timers of the station's event loop: one process-wide list, due times on the wall clock. The
// loop asks process_wtimer() how long it may sleep and has it run what is due. Used by one thread only.

#include <cstdint>

namespace zor {

struct WTimer;
/// Called when the timer is due, on the thread of process_wtimer(). It releases its own timer
/// (release_wtimer) or moves its due time (mod_wtimer); the list is not read through it afterwards.
using wtimer_cb_fp = void (*)(WTimer* timer);

struct WTimer {
    int64_t timeout;  // due time, milliseconds since the epoch
    void* p;          // the caller's context
    wtimer_cb_fp func;
    WTimer* next;
    uint64_t pass;  // the last pass of process_wtimer() that ran it
};

/// A timer due in `timeout_ms`, at the head of the list; null for a null callback or no memory.
WTimer* add_wtimer(void* p, wtimer_cb_fp func, int64_t timeout_ms);
/// Moves a listed timer's due time to now + `timeout_ms`.
void mod_wtimer(WTimer* timer, int64_t timeout_ms);
/// Takes a timer off the list and frees it. Null is ignored.
void release_wtimer(WTimer* timer);
/// Runs every due timer. The milliseconds until the earliest one still ahead, at most 10.
int process_wtimer();

}  // namespace zor
