#include "runtime/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "runtime/Options.h"

namespace {

// The one sink. Logging threads hold the lock shared while they call it, so log_close never frees a sink that is
// still running.
std::shared_mutex gSinkLock;
log_handle_t* g_log_handle = nullptr;
std::atomic<bool> gHasSink{false};
std::atomic<int> gLevel{LOG_LEVEL_INF};

__attribute__((format(printf, 4, 0))) void vlogWrite(LogLevel level, const char* tag, const char* header,
                                                     const char* format, va_list args) {
    if (!log_is_enabled(level)) {
        return;
    }
    char line[MAX_LOG_BUF_SIZE] = {};
    size_t used = 0;
    if (header != nullptr) {
        used = strnlen(header, sizeof(line));
        if (used >= sizeof(line) - 1) {
            return;
        }
        memcpy(line, header, used);
    }
    if (format != nullptr) {
        vsnprintf(line + used, sizeof(line) - used, format, args);
    }
    std::shared_lock lock(gSinkLock);
    if (g_log_handle != nullptr) {
        g_log_handle->callback(level, line, tag, g_log_handle->context);
    }
}

}  // namespace

bool log_is_enabled(LogLevel level) {
    return level > LOG_LEVEL_OFF && level < LOG_LEVEL_MAX && level <= gLevel.load(std::memory_order_relaxed) &&
           gHasSink.load(std::memory_order_relaxed);
}

void log_set_level(LogLevel level) {
    gLevel.store(level, std::memory_order_relaxed);
}

LogLevel log_get_level() {
    return static_cast<LogLevel>(gLevel.load(std::memory_order_relaxed));
}

void log_write(LogLevel level, const char* p_tag, const char* p_header, const char* p_format, ...) {
    va_list args;
    va_start(args, p_format);
    vlogWrite(level, p_tag, p_header, p_format, args);
    va_end(args);
}

void log_write_at(LogLevel level, const char* function, int line, const char* p_format, ...) {
    if (!log_is_enabled(level)) {
        return;
    }
    char header[96];
    snprintf(header, sizeof(header), "%s(%d):", function, line);
    va_list args;
    va_start(args, p_format);
    vlogWrite(level, runtime::options().logTag, header, p_format, args);
    va_end(args);
}

void log_print(const char* p_format, ...) {
    if (p_format == nullptr) {
        return;
    }
    char text[MAX_LOG_BUF_SIZE];
    va_list args;
    va_start(args, p_format);
    vsnprintf(text, sizeof(text), p_format, args);
    va_end(args);
    fputs(text, stdout);
    fflush(stdout);
}

log_handle_t* log_open(log_write_cb_fp log_write_cb, void* p_ctx) {
    if (log_write_cb == nullptr) {
        return nullptr;
    }
    auto* handle = new log_handle_t{log_write_cb, p_ctx};
    std::unique_lock lock(gSinkLock);
    g_log_handle = handle;
    gHasSink = true;
    return handle;
}

int log_close(log_handle_t* handle) {
    {
        std::unique_lock lock(gSinkLock);
        if (handle != nullptr && handle == g_log_handle) {
            g_log_handle = nullptr;
            gHasSink = false;
        }
    }
    delete handle;
    return 0;
}
