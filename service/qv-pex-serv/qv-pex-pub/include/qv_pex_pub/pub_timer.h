#pragma once
// Millisecond timers whose expiry runs a procedure on a thread of the timer's own, never on the caller's.
//
// A timer is named by a handle (`TimerId`), -1 meaning no timer; handles are not reused while the process
// runs, so a stale one names nothing. Each timer runs its procedure on one thread, so a periodic timer's
// runs never overlap. `deleteTimer` returns only once a running procedure has ended, except when called from
// a procedure: a procedure may delete its own timer or another (a time-out that gives up, say), and waiting
// there could wait for itself or for a procedure that waits for it, so that deletion stops the timer without
// waiting.
//
// Callable from any thread.

#include <functional>

using TimerId = int;
inline constexpr TimerId kNoTimer = -1;

/// Modes of setTimer: periodic repeats with the same period; any other value fires once.
inline constexpr int TIMER_MODE_ONCE = 1;
inline constexpr int TIMER_MODE_PERIODIC = 2;

/// Makes a disarmed timer that runs `procedure` on expiry, and stores its handle in `*timerId`. A timer that
/// `*timerId` already names is deleted first. 0; -101 for no handle or no procedure; -1 when no thread could
/// be started (`*timerId` is then -1).
int createTimer(TimerId* timerId, std::function<void()> procedure);

/// Arms a timer: the first expiry comes `timeMSec` ms from now and, in TIMER_MODE_PERIODIC, the next ones every
/// `timeMSec` ms after it. Arming again replaces the earlier setting; 0 ms disarms. 0; -101 for the handle -1
/// or a negative time; -1 for a handle that names no timer.
int setTimer(TimerId timerId, int timeMSec, int mode = TIMER_MODE_ONCE);

/// Stops and removes the timer named by `*timerId` and sets `*timerId` to -1. A handle of -1 does nothing.
/// 0; -101 for no handle.
int deleteTimer(TimerId* timerId);
