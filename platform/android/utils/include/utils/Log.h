#pragma once
// Logging of the platform layer: ALOGE .. ALOGV with the file's LOG_TAG, checked as printf formats.

namespace android {

enum class LogPriority { kVerbose = 2, kDebug = 3, kInfo = 4, kWarn = 5, kError = 6 };

void logPrint(LogPriority priority, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace android

#ifndef LOG_TAG
#define LOG_TAG nullptr
#endif

#define ALOGE(...) ::android::logPrint(::android::LogPriority::kError, LOG_TAG, __VA_ARGS__)
#define ALOGW(...) ::android::logPrint(::android::LogPriority::kWarn, LOG_TAG, __VA_ARGS__)
#define ALOGI(...) ::android::logPrint(::android::LogPriority::kInfo, LOG_TAG, __VA_ARGS__)
#define ALOGD(...) ::android::logPrint(::android::LogPriority::kDebug, LOG_TAG, __VA_ARGS__)
#define ALOGV(...) ::android::logPrint(::android::LogPriority::kVerbose, LOG_TAG, __VA_ARGS__)
