#pragma once
// The AT channel: one AT terminal of the modem, a writer for commands and a reader thread that assembles the
// modem's output into whole lines.
//
// Commands go out one at a time: each is written whole, and the next only after the previous one's final line
// (OK, ERROR, +CME ERROR) or its 2 s time-out, also when its caller did not wait. A caller that names reply keywords
// waits for its own reply; lines that begin with one of its keywords form the reply, every other line is a report
// and goes to the line callback (on the reader thread, one line at a time). Any number of threads may send.

/// The line callback: one line without its line end.
using event_cb_fp = void (*)(const char* line, void* ctx);

struct at_rdwr_t {
    /// `cmd`: the whole command with its line end. `reply`: on entry the comma-separated reply keywords (empty:
    /// do not wait), on return the reply lines each followed by "\n", at most `size` - 1 characters ("OK" when
    /// nothing was awaited). 0 done; -1 no channel or a write error (reply "ERROR"); -2 null command;
    /// -6 the awaited reply did not come within 2 s (reply "ERROR"); -7 32 commands already queued.
    int (*send_cmd)(at_rdwr_t* handle, const char* cmd, char* reply, unsigned size);
    /// Stops the reader and closes the terminal. No send may be running or start.
    int (*close)(at_rdwr_t* handle);
    void* priv_data;
};

/// Longest line kept from the modem, and longest reply text, without terminator.
inline constexpr unsigned AT_MAX_LINE_LEN = 255;
inline constexpr unsigned AT_MAX_REPLY_LEN = 254;
/// How long a command may keep the channel before its reply counts as lost.
inline constexpr int AT_REPLY_TIMEOUT_MS = 2000;

/// Opens the channel on `dev_name` and starts its reader. Null for a null name or callback, or a device that
/// cannot be opened.
at_rdwr_t* at_rdwr_open(const char* dev_name, event_cb_fp event_cb, void* ctx);
