#pragma once
// What the log agent does with data from the PC: it answers the trace-control commands AT^DDSET (HLS),
// AT^DDTS (physical layer) and AT^DTRACE (PF) itself, opens and closes PC logging of one trace channel through
// the event-log engine (taking the channels over from the recorder qv-elog when it holds them), feeds other PC
// data into the open channel and leaves the rest to the modem. Channel data goes back to the PC through the
// engine's downlink handler.
//
// Threads: the handlers run on the agent's PC-to-modem thread (USB mode) or its socket thread (socket mode);
// the downlink handler on the engine's channel threads. The state is guarded inside.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "elog/elog_engine.h"

namespace qv_pex_mla {

/// Command kinds of treat_log_at; they are the index of the trace channel that the command owns by default.
inline constexpr int kKindDtrace = 0;
inline constexpr int kKindDdset = 1;
inline constexpr int kKindDdts = 2;

/// The file that may name other devices for the trace channels.
inline constexpr const char* kPcLogConfig = "/system/etc/pc-log.cfg";

/// Registers the downlink handler, puts the engine's channels into their closed state, clears the command state.
int pc_log_init();
/// USB mode: -104 when the data is for the modem, any other value when it was consumed here.
int pc_log_handle(const uint8_t* data, int length);
/// Socket mode: commands answered here, other data into channel `index` (opened on first use). 0 or a failure.
int pc_log_handle_for_socket(const uint8_t* data, int length, int index, const char* device, int deviceLength);
/// Runs one command handler and writes its final result line ("\r\nOK\r\n" or "\r\nERROR\r\n").
int treat_log_at(int kind, std::string_view at);
int mla_open_pc_log(int index);
int mla_close_pc_log(int index);
/// 0 while `index` is open for the PC and capturing; -104 otherwise; -101 for a bad index.
int is_pc_log_transfering(int index);
int pc_log_reset_dev_name(const char* name, int length, int index);
/// Asks the recorder over its local socket to hand the channels over. 0, or 1 on failure.
int pc_log_start_notify();
/// The engine's downlink handler: the block goes to the PC.
int pc_log_transfer_down_data(const uint8_t* data, int length, int channel);
/// Reads the channel device names of `path` into `names` (cleared first). 0 when the file was read.
int pc_log_read_config(const char* path, elog_dev_info* names);

}  // namespace qv_pex_mla
