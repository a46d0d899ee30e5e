#pragma once
// The client side of the control-socket protocol of the supplicant and of the access-point daemon: a Unix
// datagram socket bound to a file of our own and connected to the daemon's control socket. A request is one
// datagram and its reply one datagram; on a connection attached for events the daemon also sends unsolicited
// messages, which begin with '<' (the level) and are set aside while a reply is awaited.
//
// A connection belongs to one thread at a time; the functions keep no state beyond the connection itself.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>

namespace zor {

struct wpa_ctrl {
    int s = -1;
    sockaddr_un local{};
    sockaddr_un dest{};
    socklen_t dest_len = 0;  // an abstract name has no terminator
};

/// Callback for the unsolicited messages that arrive while a reply is awaited; `msg` is terminated.
using wpa_msg_cb_fp = void (*)(char* msg, size_t len);

/// Connects to the control socket `ctrl_path` (or the abstract name after "@abstract:"), with our own socket
/// file in the folder `interface_path` (which ends in '/'). Null on any failure, with nothing left behind.
wpa_ctrl* wpa_ctrl_open(const char* ctrl_path, const char* interface_path);
/// Removes our socket file, closes the socket and releases the record. Null is ignored.
void wpa_ctrl_close(wpa_ctrl* ctrl);

/// Sends `cmd` and waits for the reply (at most 10 s for each datagram), passing unsolicited messages to
/// `msg_cb`. On success the reply fills `reply` (not terminated) and *reply_len is its length; 0.
/// -1 send failure, -2 time-out, -7 a reply larger than the buffer, or the receive error.
int wpa_ctrl_request(wpa_ctrl* ctrl, const char* cmd, size_t cmd_len, char* reply, size_t* reply_len,
                     wpa_msg_cb_fp msg_cb);
/// Asks for (or stops) unsolicited messages on this connection. 0 only for the reply "OK\n", else -1.
int wpa_ctrl_attach(wpa_ctrl* ctrl);
int wpa_ctrl_detach(wpa_ctrl* ctrl);
/// One datagram, without waiting; its length in *reply_len. 0; -7 for a datagram larger than the buffer (it is
/// dropped); -1 with errno for a receive error (EAGAIN when nothing waits).
int wpa_ctrl_recv(wpa_ctrl* ctrl, char* reply, size_t* reply_len);
/// 1 when a datagram waits now, else 0.
int wpa_ctrl_pending(wpa_ctrl* ctrl);
int wpa_ctrl_get_fd(wpa_ctrl* ctrl);

}  // namespace zor
