#pragma once
// The collectors' log: the Android log under the running program's tag ("QV-DUMP", "QV-POWERON-LOG"), failures
// at error priority and the rest at debug priority, each line at most 1024 characters.

#include <android/log.h>

namespace collector {

/// Sets the tag of every later line. Called once by main, before any thread starts.
void setLogTag(const char* tag);

void logLine(int priority, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace collector

#define CLOG(...) collector::logLine(ANDROID_LOG_DEBUG, __VA_ARGS__)
#define CLOGE(...) collector::logLine(ANDROID_LOG_ERROR, __VA_ARGS__)
