#pragma once
// The AT commands of the PC channel that concern the application side of the board (addresses,
// software version, power-off, device checks, PCBA serial, handshake permission, idle, boot-download
// flag): answered by the daemon itself instead of the modem.

/// Tries the local commands in their order on `text` (the received bytes up to the first zero byte).
/// -104 when none matches; otherwise 0 once the answer was written, or the error frame's result.
int handle_fxt_pc_req_at(const char* text);
