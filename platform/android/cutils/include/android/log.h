#pragma once
// The Android log, as the unit's programs call it.
//
// Every line is appended with one write() to a file per log buffer under /dev/log/ of the board: /dev/log/main
// (what __android_log_print writes), /dev/log/system, /dev/log/radio and /dev/log/events. A line reads
//
//     12-29 06:30:01.123  1234  1240 I tag: message
//
// (date, time, pid, thread id, priority letter V D I W E F, tag, text), the form of logcat's "threadtime".
// Lines of several processes never interleave within a line. A trailing line feed of the message is dropped.
// Messages below ANDROID_LOG_VERBOSE's priority or at ANDROID_LOG_SILENT are not written.

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
    ANDROID_LOG_UNKNOWN = 0,
    ANDROID_LOG_DEFAULT,
    ANDROID_LOG_VERBOSE,
    ANDROID_LOG_DEBUG,
    ANDROID_LOG_INFO,
    ANDROID_LOG_WARN,
    ANDROID_LOG_ERROR,
    ANDROID_LOG_FATAL,
    ANDROID_LOG_SILENT,
} android_LogPriority;

typedef enum log_id {
    LOG_ID_MAIN = 0,
    LOG_ID_RADIO = 1,
    LOG_ID_EVENTS = 2,
    LOG_ID_SYSTEM = 3,
} log_id_t;

/// Writes one message to the main log. Returns the number of bytes of the message, or a negative errno.
int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
/// The same into another log buffer.
int __android_log_buf_write(int bufID, int prio, const char* tag, const char* text);
int __android_log_buf_print(int bufID, int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

#ifdef __cplusplus
}
#endif
