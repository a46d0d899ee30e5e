#pragma once
// The daemon's AT channel to the modem service (the qv.tty.at.mux port) in the APP set-up: writing and
// reading with a reopen when the channel was lost, switching unsolicited reports off, the one AT query
// that the modem-side handlers share, and the tunnel that carries factory requests to the modem's test
// firmware as hex behind "AT^DTTEST=". Runs on the APP loop, one request at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fxt_context.h"

/// Most data bytes the tunnel sends: the modem service takes lines of at most 3072 characters, and
/// "AT^DTTEST=", two hex digits a byte and the CR must fit.
inline constexpr size_t FXT_TUNNEL_MAX_DATA = 1530;

/// Writes all of `text` to the AT channel; after EIO the channel is reopened and written once more.
/// 0, -100, -101 or the reopen's code.
int write_at(const char* text, size_t length);
/// One read from the AT channel; a read of nothing (the peer went) gives -100. 0, -100, -101 or the
/// reopen's code.
int read_at(char* buffer, size_t capacity, size_t* count);
/// Sends "AT^DLKS=0\r" and waits for its final result. 0, -100, -101, -113, -118 or -119.
int disable_unsolicited_code(int fd);
/// Opens the AT channel (30 tries a second apart) and switches its reports off. 0 or the open's code.
int fxt_at_open();

/// The AT query: sends `command`, reads until a final result and, on "OK", gives the text behind
/// `prefix` and its blanks up to the final result, less the line ends before it. -111 without an AT
/// channel, -100 for an error result or (unless `found` is given) a reply without the prefix, or the
/// write's or read's code. With `found`, a reply without the prefix is a success with *found false.
int fxt_at_query(const char* command, const char* prefix, std::string* value, bool* found = nullptr);

/// The factory request as the modem's test firmware takes it. 0, -100 or -101.
int fxt_convert_req_fxt_data_2_at_data(std::span<const uint8_t> request, uint8_t* out, size_t capacity, size_t* length);
/// A decoded "^DTTEST:" reply as an answer message. 0, or -101 for a reply shorter than it says or one
/// whose atoms do not fit.
int fxt_convert_rsp_at_data_2_fxt_data(std::span<const uint8_t> reply, fxt_buffer_st* answer, size_t capacity);

/// The tunnel handler of the APP ids that the modem serves.
int fxt_modem_handle_req(uint8_t source, fxt_buffer_st* request, fxt_buffer_st* answer);

/// The value of a hexadecimal digit, or -1 for any other character.
int fxt_hex_digit(char c);
