#pragma once
// The daemon's log: the Android log, tag "qv-pex-fxt", debug priority, checked as a printf format.
// Failures add one error line with source file, line, function, code and errno.

#include <android/log.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

inline constexpr const char* kFxtTag = "qv-pex-fxt";

#define FXT_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, kFxtTag, __VA_ARGS__)
#define FXT_ENTER() FXT_LOG("%s()", __func__)
#define FXT_ERR(code) \
    FXT_LOG("FILE-%s, LINE-%d, FUNC-%s(), error_code=%d, errno=%d", __FILE__, __LINE__, __func__, (code), errno)
#define FXT_SYSCALL_ERR(call) FXT_LOG("sys call: %s() failed! errno = %d", (call), errno)
#define FXT_WARN(...)         \
    do {                      \
        FXT_LOG("WARNING !"); \
        FXT_LOG(__VA_ARGS__); \
    } while (0)

/// The first 250 bytes as upper-case hex pairs, "..." behind when cut: the data lines of the log.
std::string fxt_hex_for_log(std::span<const uint8_t> data);
