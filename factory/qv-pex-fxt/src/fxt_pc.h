#pragma once
// The PC set-up: the PC loop reads what the factory PC tool sends and dispatches it (a local handler, a
// local AT command, or the modem port), the modem loop relays all the modem port sends back to the PC.
// An IMEI or serial number written to the modem is kept pending until the modem accepts it, then saved
// in the identity files.

#include <cstddef>
#include <cstdint>

#include "fxt_context.h"

enum fxt_treat_type : int { FXT_TREAT_NONE = 0, FXT_TREAT_IMEI = 1, FXT_TREAT_SN = 2 };

/// Clears the pending identity write.
void fxt_pending_identity_reset();

/// The parameter behind `prefix` in the received text, blanks skipped, up to the first CR, at most
/// 20 characters (out holds at least 21). 0, -100 prefix absent, -101 nothing received.
int handle_fxt_get_at_para(const char* prefix, char* out, size_t* length);

/// Dispatches the bytes in m_rx_buf. 0, or the result of sending the error answer.
int handle_fxt_pc_req();

/// Opens the modem port of the pass-through (60 tries a second apart; "/dev/ttyS" ports get their
/// speed). 0 or the open's code.
int fxt_open_modem_port();

void* fxt_handle_read_pc_loop(void*);
void* fxt_handle_read_modem_loop(void*);
