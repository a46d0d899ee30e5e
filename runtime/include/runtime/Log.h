#pragma once
// The log core: every diagnostic line of the daemons goes through log_write to the one registered sink (the
// LogManager). Any thread may call it; the line is built on the caller's stack and the sink queues it.
//
// Use the macros: they add the tag and the "function(line):" header, and a line above the current level costs one
// atomic load and formats nothing.

#include "runtime/LogLevel.h"

/// Longest log line, terminator included.
inline constexpr unsigned MAX_LOG_BUF_SIZE = 512;

/// The sink: called on the logging thread with the joined line.
using log_write_cb_fp = void (*)(LogLevel level, const char* line, const char* tag, void* context);

struct log_handle_t {
    log_write_cb_fp callback;
    void* context;
};

/// Joins `p_header` and the formatted message into one line of at most 511 characters and hands it to the sink.
/// Dropped when no sink is registered, when the level is outside 1..5 or above the current level.
void log_write(LogLevel level, const char* p_tag, const char* p_header, const char* p_format, ...)
    __attribute__((format(printf, 4, 5)));

/// Prints at most 511 formatted characters to standard output, without a line end. Serves before logging is up.
void log_print(const char* p_format, ...) __attribute__((format(printf, 1, 2)));

/// Registers the sink (replacing an earlier one). Null for a null callback. Start-up and shutdown only.
log_handle_t* log_open(log_write_cb_fp log_write_cb, void* p_ctx);
/// Detaches the sink when it is the registered one and frees the record. 0.
int log_close(log_handle_t* handle);

/// The current level: lines above it are neither formatted nor handed to the sink.
void log_set_level(LogLevel level);
LogLevel log_get_level();
/// True when a line of `level` would reach a sink.
bool log_is_enabled(LogLevel level);

/// Writes a line with the daemon's tag and a "function(line):" header. Used by the macros below.
void log_write_at(LogLevel level, const char* function, int line, const char* p_format, ...)
    __attribute__((format(printf, 4, 5)));

#define RT_LOG(level, fmt, ...)                                                        \
    do {                                                                               \
        if (::log_is_enabled(level)) {                                                 \
            ::log_write_at(level, __func__, __LINE__, fmt __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                              \
    } while (0)

#define LOGE(fmt, ...) RT_LOG(LOG_LEVEL_ERR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGW(fmt, ...) RT_LOG(LOG_LEVEL_WAR, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGI(fmt, ...) RT_LOG(LOG_LEVEL_INF, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGD(fmt, ...) RT_LOG(LOG_LEVEL_DBG, fmt __VA_OPT__(, ) __VA_ARGS__)
#define LOGV(fmt, ...) RT_LOG(LOG_LEVEL_VER, fmt __VA_OPT__(, ) __VA_ARGS__)
