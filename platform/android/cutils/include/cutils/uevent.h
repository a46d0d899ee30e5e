#pragma once
// Kernel uevents on a netlink socket (NETLINK_KOBJECT_UEVENT, all multicast groups).

#include <stdbool.h>
#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/// Opens a close-on-exec uevent socket with a receive buffer of `buf_sz` bytes. The sender's credentials come
/// with every message whatever `passcred` says, because uevent_kernel_multicast_recv needs them to check the
/// sender. Returns the descriptor, or -1 with errno set.
int uevent_open_socket(int buf_sz, bool passcred);

/// Receives one uevent of at most `length` bytes into `buffer`. Only what the kernel multicast (netlink port 0,
/// sent by uid 0) is taken: a message of any other sender is dropped and the next one awaited, so a local
/// process cannot pose as the kernel nor make the caller give up. Returns the number of bytes, or -1 with errno
/// set (EAGAIN on a non-blocking socket with nothing from the kernel waiting).
ssize_t uevent_kernel_multicast_recv(int socket, void* buffer, size_t length);

#ifdef __cplusplus
}
#endif
