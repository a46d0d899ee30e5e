#pragma once
// Logging of the common library: Android log, tag "qv-pex-pub", debug priority.

#include <android/log.h>

#include <cerrno>

namespace qv_pex_pub {
inline constexpr const char* kTag = "qv-pex-pub";
void logError(const char* file, int line, const char* func, int code);
}  // namespace qv_pex_pub

#define PUB_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, qv_pex_pub::kTag, __VA_ARGS__)
#define PUB_ENTER() PUB_LOG("%s()", __func__)
/// The error line of every failure: source file, line, operation, code and errno.
#define PUB_ERR(code) qv_pex_pub::logError(__FILE__, __LINE__, __func__, (code))
#define PUB_SYSCALL_ERR(call) PUB_LOG("sys call: %s() failed! errno = %d", (call), errno)
