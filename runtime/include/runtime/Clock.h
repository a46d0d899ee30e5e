#pragma once
// Clock readings for any thread: a wrapping microsecond counter of running time for intervals, and the local
// calendar time as text for log stamps.

struct calendar_t {
    int year;
    int mon;
    int day;
    int hour;
    int min;
    int sec;
    int usec;
    char str[32];
};

/// Monotonic time in microseconds, modulo 2^32; compare two readings by their difference.
int get_running_time_us();
/// get_running_time_us() / 1000.
int get_running_time();
/// Fills `cal` from the local time, `str` as "MM-DD hh:mm:ss.uuuuuu" (without ".uuuuuu", and `usec` untouched,
/// when the daemon turns microseconds off). Null returns null.
calendar_t* get_calendar_time(calendar_t* cal);
