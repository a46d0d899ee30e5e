// Adapter logging: one Android log line per call, tagged with the program's name.
#include <android/log.h>
#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rvx/rvx_adapter.h"

namespace {
int priorityOf(int level) {
    if (level <= TP_LOG_ERROR) {
        return ANDROID_LOG_ERROR;
    }
    return level == TP_LOG_WARN ? ANDROID_LOG_WARN : ANDROID_LOG_DEBUG;
}
const char* tag() {
    return program_invocation_short_name;
}
}  // namespace

void tp_os_log_init(int) {}

void tp_os_str_printf(int, int level, const char* fmt, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    // Most texts carry their own line end; the log adds one per line.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) {
        line[--n] = '\0';
    }
    __android_log_write(priorityOf(level), tag(), line);
}

void tp_os_buf_output_ext(int module, int level, const char* label, const void* data, size_t len) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    char line[16 * 3 + 1];
    for (size_t i = 0; i < len; i += 16) {
        size_t pos = 0;
        for (size_t j = i; j < len && j < i + 16; ++j) {
            pos += static_cast<size_t>(snprintf(line + pos, sizeof(line) - pos, "%02X ", bytes[j]));
        }
        tp_os_str_printf(module, level, "%s[%04zx]: %s", label, i, line);
    }
}

void tp_os_assert_report(const char* text, const char* file, int line) {
    __android_log_print(ANDROID_LOG_ERROR, tag(), "assertion failed: %s (%s:%d)", text, file, line);
}
