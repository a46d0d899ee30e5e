#pragma once
// A UDP datagram channel with a reader thread. A server binds its address and answers whoever sent last; a
// client sends to its configured peer and listens to it alone. Each datagram is received whole (up to the largest
// a link sends) and handed to the owner in regions lent by alloc_buf, waiting for room when the owner has none,
// so a burst loses nothing here. Callbacks run on the reader thread; write() on the owner's write-buffer thread.

#include "runtime/Transport.h"

/// The largest datagram a link sends in one piece.
inline constexpr unsigned UDP_MAX_DATAGRAM_SIZE = 9216;

struct udp_attr_t {
    char ip_addr[16];
    int ip_port;
    bool is_server;
};

struct udp_t {
    int (*start)(udp_t* handle);
    int (*stop)(udp_t* handle);
    /// 0 when sent (or, for a server that has heard nobody yet, dropped); -1 send error; -2 null bytes or size 0.
    int (*write)(udp_t* handle, const char* bytes, unsigned size);
    int (*close)(udp_t* handle);
    void* priv_data;
};

/// Before start: from then on the reader calls `done` after the last region of each datagram, so that the owner
/// can tell the datagrams apart in its buffer. -1 for a null handle.
int udp_set_datagram_done(udp_t* handle, datagram_done_fp done);

/// Opens the socket (binding it for a server). Null for a null attribute, an empty address, port 0, a null
/// callback, or a socket that cannot be made or bound.
udp_t* udp_open(udp_attr_t* p_attr, alloc_buf_fp alloc_buf, fill_done_fp fill_done, void* p_ctx);
