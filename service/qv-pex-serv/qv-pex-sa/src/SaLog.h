#pragma once
// Logging of the service agent: the Android log (tag "qv-pex-sa", debug priority) and the agent's own trace
// file, /data/local/log/sa.log, one line per step with a time stamp and the operation's name. Any thread may
// log or trace: each trace line is one append to a file that is opened and closed for it.

#include <android/log.h>

namespace sa {

inline constexpr const char* kTag = "qv-pex-sa";
inline constexpr const char* kTracePath = "/data/local/log/sa.log";
/// Older generations of the trace kept beside it: sa.log.1 (the newest) to sa.log.5.
inline constexpr int kTraceGenerations = 5;

/// The error line of every failure: source file, line, operation, code and errno.
void logError(const char* file, int line, const char* func, int code);

/// Appends "[MM-DD hh:mm:ss.mmm]<func> <text>" to the trace; the line is dropped when the file cannot be opened.
void trace(const char* func, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

/// Moves the trace to generation 1 (the older ones one further, the fifth dropped) and starts an empty trace,
/// owned by the shell user and the log group, so that a maintenance tool can read it.
void rotateTrace();

}  // namespace sa

#define SA_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, sa::kTag, __VA_ARGS__)
#define SA_ENTER() SA_LOG("%s()", __func__)
#define SA_ERR(code) sa::logError(__FILE__, __LINE__, __func__, (code))
#define SA_TRACE(...) sa::trace(__func__, __VA_ARGS__)
