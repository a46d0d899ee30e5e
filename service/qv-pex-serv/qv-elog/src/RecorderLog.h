#pragma once
// Logging of the recorder: the Android log under "qv-elog", each line checked as a printf format.

#include <android/log.h>

#define REC_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "qv-elog", __VA_ARGS__)
#define REC_ERR(...) __android_log_print(ANDROID_LOG_ERROR, "qv-elog", __VA_ARGS__)
