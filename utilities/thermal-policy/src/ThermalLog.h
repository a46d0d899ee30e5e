#pragma once
// The daemon's log: the Android system log buffer under the tag "thermal", checked as a printf format.

#include <android/log.h>

#define THERMAL_LOG(priority, ...) __android_log_buf_print(LOG_ID_SYSTEM, priority, "thermal", __VA_ARGS__)
#define THERMAL_LOGI(...) THERMAL_LOG(ANDROID_LOG_INFO, __VA_ARGS__)
#define THERMAL_LOGE(...) THERMAL_LOG(ANDROID_LOG_ERROR, __VA_ARGS__)
