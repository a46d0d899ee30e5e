#include "pub_log.h"

namespace qv_pex_pub {

void logError(const char* file, int line, const char* func, int code) {
    const int saved = errno;
    __android_log_print(ANDROID_LOG_DEBUG, kTag, "FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", file, line,
                        func, code, saved);
    errno = saved;
}

}  // namespace qv_pex_pub
