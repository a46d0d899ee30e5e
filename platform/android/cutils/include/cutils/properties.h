#pragma once
// Android system properties: one table of name=value pairs shared by every process of a board.
//
// The board's init keeps the table and serves it on the socket /dev/socket/property_service; these functions
// ask it. A name has at most PROPERTY_KEY_MAX - 1 characters (letters, digits and "_-.:@", dot-separated words),
// a value at most PROPERTY_VALUE_MAX - 1. "ro.*" properties can be set once, "persist.*" ones are kept in /data
// and come back with the next start of the board, and "ctl.start", "ctl.stop" and "ctl.restart" ask init to
// start, stop or restart the service named by the value (its state is "init.svc.<name>").
// Safe to call from any thread.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

/// Copies the value of `key` into `value`, which holds PROPERTY_VALUE_MAX bytes; when it is unset or empty,
/// `default_value` (or "" when that is null). Returns the length of the text copied, without its terminator.
int property_get(const char* key, char* value, const char* default_value);

/// Sets `key` to `value`. Returns 0, or -1 with errno set: EINVAL for a bad name or a value that is too
/// long, EROFS for a "ro.*" property that is already set, ECONNREFUSED when no init serves properties.
int property_set(const char* key, const char* value);

/// Calls `fn` for every property that is set, in name order.
int property_list(void (*fn)(const char* key, const char* value, void* cookie), void* cookie);

#ifdef __cplusplus
}
#endif
