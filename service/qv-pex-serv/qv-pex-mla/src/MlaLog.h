#pragma once
// Logging of the modem log agent: the Android log under "qv-pex-mla", each line checked as a printf format.

#include <android/log.h>

#define MLA_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "qv-pex-mla", __VA_ARGS__)
