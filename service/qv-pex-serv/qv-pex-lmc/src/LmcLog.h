#pragma once
// Logging of the log client: the Android log under "qv-pex-lmc", each line checked as a printf format.

#include <android/log.h>

#define LMC_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "qv-pex-lmc", __VA_ARGS__)
/// The maintenance error line of a failure.
#define LMC_ERR(code) \
    LMC_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, __LINE__, __func__, (code), errno)
