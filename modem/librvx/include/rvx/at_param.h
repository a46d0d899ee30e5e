#pragma once
// The AT parameter parser and error texts that every AT handler uses: the modem service's handlers, and the
// log client's local commands. It keeps no state: the error reporting mode is handed in. Callable from any
// thread. Its one log line (an extended error code used as a plain one) goes out through the adapter's log.

#include <cstdint>
#include <string>
#include <string_view>

/// Number of comma-separated parameters of a parameter text (which ends with a carriage return).
/// Always returns 0.
int sc_atiext_parse_param_number(const char* text, uint8_t* count, uint8_t reserved = 0);

/// One signed decimal parameter of at most 10 characters that fits 32 bits. 0 or -1.
int sc_atiext_parse_int(const char* text, int32_t* value);

/// Parses parameters after a format, one letter each (case-insensitive):
///   D text up to ',' (size_t size, char* buffer: at most size - 1 characters and the terminator)
///   H up to 8 hex digits (uint32_t*)   I decimal <= 127 (uint8_t*)   J decimal <= 32767 (uint16_t*)
///   L decimal <= 4294967295 (uint32_t*)   S quoted text (size_t max, char* buffer of max + 1)
///   U decimal <= 255 (uint8_t*)   V decimal <= 65535 (uint16_t*)
/// An empty parameter leaves its output alone. `*cursor` is left where parsing stopped. 0 or -1.
int sc_atiext_parse(const char** cursor, const char* format, ...);

/// Text of an error code ("" for an empty row), as the error reply of mode 2 shows it.
std::string_view sc_atiext_cme_text(long code);

/// The error reply of `code` in error reporting mode `cmee` (0, 1 or 2).
std::string sc_atiext_cme_error_text(long code, int cmee);
