#pragma once
// Logging of the engine: the Android log under the program's own name, debug lines at debug priority and
// error lines at error priority, each checked as a printf format.

#include <android/log.h>
#include <errno.h>

namespace elog {

/// The program's own name, which is the engine's log tag.
const char* logTag();

/// Runs a log call without changing errno: a failure's own line, logged after other lines, gives its error.
template <typename Log>
void keepErrno(Log&& log) {
    const int saved = errno;
    log();
    errno = saved;
}

}  // namespace elog

#define ELOG_LOG(...) ::elog::keepErrno([&] { __android_log_print(ANDROID_LOG_DEBUG, elog::logTag(), __VA_ARGS__); })
/// The error line of a failure, with the engine's source name ("elog-handle" or "elog-parser").
#define ELOG_ERR(source, code)                                                                                         \
    ::elog::keepErrno([&, e = errno, fn = __func__] {                                                                  \
        __android_log_print(ANDROID_LOG_ERROR, elog::logTag(), "FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", \
                            (source), __LINE__, fn, (code), e);                                                        \
    })
