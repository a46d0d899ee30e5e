#pragma once
// Logging of the modem log agent: the Android log under "qv-pex-mla", each line checked as a printf format.

#include <android/log.h>

#define MLA_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "qv-pex-mla", __VA_ARGS__)

/// The maintenance error line, with the status code and the current errno.
#define MLA_ERROR(code) \
    MLA_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE_NAME__, __LINE__, __func__, (code), errno)
