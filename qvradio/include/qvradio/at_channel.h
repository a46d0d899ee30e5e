#pragma once
// The command layer of the AT channel client: one channel to one AT port a process. A reader thread cuts what
// the port sends into lines; the modem's unsolicited reports go to a callback (on the reader thread), every
// other line to the sender that waits for the answer of its command. Log tag "LMCATCMD".
//
// at_init first; then send_at_sync and send_at_sync_ok from any thread (they take turns); at_deinit last.
// A line is handed on with its leading CR LF and without its trailing one ("\r\nOK").

#include <cstddef>

/// The process's channel. Opaque: the unsolicited callback only hands it back.
struct at_channel_ctx;

/// Unsolicited reports, in the order they are recognised.
enum at_unsolicited_event {
    AT_URC_ACCESS_STATE = 0,    // ^DACSI
    AT_URC_SYNC_STATE = 1,      // ^DSYSI
    AT_URC_DATA_BEARER = 2,     // ^DPDBSI
    AT_URC_MAX_POWER = 3,       // ^DMPRI
    AT_URC_RADIO_PARAMS = 4,    // ^DRPRI
    AT_URC_DEVICE_INFO = 5,     // ^DAOCNDI
    AT_URC_EXCEPTION_INFO = 6,  // ^DEXCEPTINFO
};

/// Called on the reader thread with the event and the text after the report's name and colon.
using at_unsolicited_cb = int (*)(int event, const char* text, at_channel_ctx* context);

/// How long a sender waits for each line of an answer.
inline constexpr int AT_REPLY_TIMEOUT_MS = 2000;

/// Opens `path` (20 tries 1 s apart) and starts the reader. Returns 0, also when the channel already exists
/// (the callback given now is then not taken), or -1. The tries end early, with -1, once `stopFd` (the caller's
/// stop, when not negative) is readable: see open_device.
int at_init(const char* path, at_unsolicited_cb callback, int stopFd = -1);

/// Stops the reader, wakes a waiting sender (its send fails) and closes the port. Nothing when not initialised.
void at_deinit();

/// Writes `command` as given (ending in CR or CR LF) and collects the answer's lines into `reply` (zeroed
/// first; a line that does not fit is left out) until one holds "\r\nOK" or "\r\nERROR". Returns 0 on a final
/// line; 1 when no line came within 2 s; -1 when not initialised, on a bad argument, a failed write, a
/// channel that was lost meanwhile, or a stop. `stopFd`, when not negative, is the caller's stop (an eventfd,
/// say): once it is readable the wait ends, and a command not yet written is not written.
int send_at_sync(const char* command, size_t size, char* reply, int stopFd = -1);

/// send_at_sync into a 255-byte reply; `*ok` becomes 1 when that gave 0 and the reply holds "\r\nOK", else 0.
/// Returns send_at_sync's result, -1 when not initialised, -2 for a null or empty command or a null `ok`.
int send_at_sync_ok(const char* command, int* ok, int stopFd = -1);
