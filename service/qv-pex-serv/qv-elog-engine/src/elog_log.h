#pragma once
// Logging of the engine: the Android log under the program's own name, debug lines at debug priority and
// error lines at error priority, each checked as a printf format.

#include <android/log.h>
#include <errno.h>

namespace elog {

/// The program's own name, which is the engine's log tag.
const char* logTag();

}  // namespace elog

#define ELOG_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, elog::logTag(), __VA_ARGS__)
/// The error line of a failure, with the engine's source name ("elog-handle" or "elog-parser").
#define ELOG_ERR(source, code)                                                                                     \
    __android_log_print(ANDROID_LOG_ERROR, elog::logTag(), "FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", \
                        (source), __LINE__, __func__, (code), errno)
