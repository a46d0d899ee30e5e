#pragma once
// The small operating-system layer of the control client: time, sleeping, files, randomness, programs. Every
// function may be called from any thread; failures print or log what failed and return -1 or null.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace zor {

struct os_time {
    time_t sec;
    long usec;
};

struct os_tm {
    int sec;    // 0..60
    int min;    // 0..59
    int hour;   // 0..23
    int day;    // 1..31
    int month;  // 1..12
    int year;   // four digits
};

/// Sleeps `sec` seconds, then `usec` microseconds.
void os_sleep(time_t sec, long usec);
/// The wall clock. 0.
int os_get_time(os_time* t);
/// Calendar fields taken as UTC to seconds since the epoch; -1 for a field out of range.
int os_mktime(int year, int month, int day, int hour, int min, int sec, time_t* t);
/// Seconds since the epoch to UTC calendar fields; -1 when that fails.
int os_gmtime(time_t t, os_tm* tm);
/// Detaches the process and writes its id to `pid_file` when one is given. 0 or -1.
int os_daemonize(const char* pid_file);
void os_daemonize_terminate(const char* pid_file);
/// `len` bytes of /dev/urandom; 0 only when all were read.
int os_get_random(unsigned char* buf, size_t len);
unsigned long os_random();
/// A new string (release it with free): `path` when absolute, else the current folder, '/' and `path`.
char* os_rel2abs_path(const char* path);
int os_program_init();
void os_program_deinit();
int os_setenv(const char* name, const char* value, int overwrite);
int os_unsetenv(const char* name);
/// The whole file in a new buffer (release it with free) and its length in *len; null on any failure.
char* os_readfile(const char* name, size_t* len);
/// A zero-filled allocation (release it with free).
void* os_zalloc(size_t size);
/// Copies at most size-1 characters of `src` and terminates; the length of `src`.
size_t os_strlcpy(char* dest, const char* src, size_t size);
/// Runs `program` with `args` split at blanks (at most 30 arguments), without a shell; waits for it when `wait`
/// is set. 0 once started (or its exit status when waited for), -1 when it cannot be started.
int os_exec(const char* program, const char* args, int wait);

}  // namespace zor
