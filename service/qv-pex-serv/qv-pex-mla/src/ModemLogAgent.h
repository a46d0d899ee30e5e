#pragma once
// qv-pex-mla, the modem log agent. USB mode relays bytes both ways between a USB serial gadget port (the PC)
// and a modem log port, answers the PC's trace-control commands itself (PcLogControl.h) and, in modem test
// mode, follows the modem's packet-data reports with kxn40 (DataInterface.h). Socket mode serves one trace
// channel to a PC over TCP or UDP instead.
//
// Threads: main (start-up, then the only one that takes the stop signals, by sigtimedwait), the USB monitor,
// the notice monitor, and either the modem-to-PC and PC-to-modem loops or the socket loop; the event-log
// engine's channel threads write to the PC through mla_write_to_pc. A worker that must end the agent sends
// SIGTERM to the process, so that main runs the one shutdown.

#include <cstdint>

namespace qv_pex_mla {

/// Sends bytes to the PC side, whole; 0 on success, -1 on failure (0 for nothing to send). Any thread.
int mla_write_to_pc(const uint8_t* data, int length);

/// The program. Its exit status is 0.
int mlaMain(int argc, char** argv);

}  // namespace qv_pex_mla
