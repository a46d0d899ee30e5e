#pragma once
// The device layer of the AT channel client: open, write, read and close an AT port of rvxd. Used by the
// command layer below the reader thread, and on its own by programs that send one command on another port.
// Log tag "LMCDEVICE". Every function may be called from any thread.

#include <sys/types.h>

#include <cstddef>

/// Opens `path` with `flags` (close-on-exec and no controlling terminal are always added), trying `tries`
/// times (at least once) 1 s apart. Returns the descriptor (greater than 0), or -1 for a null path or when
/// every try failed. `stopFd`, when not negative, is the caller's stop (an eventfd or signalfd, say): once it
/// is readable the wait between two tries ends and so do the tries, with -1.
int open_device(const char* path, int flags, int tries, int stopFd = -1);

/// Closes a descriptor of 1 or more and returns close's result; a descriptor below 1 is returned unchanged.
int close_device(int fd);

/// Writes all `size` bytes. Returns `size`, the failing write's result (0 or negative), or -1 for a descriptor
/// below 1 or null data.
ssize_t write_device(int fd, const void* data, size_t size);

/// Waits up to `timeoutSeconds` (below 1: without limit) for data and reads at most `length` - 1 bytes into
/// the zeroed `buffer`, which is then NUL-terminated. Returns the bytes read, 0 on time-out, -1 on failure.
ssize_t read_device(int fd, char* buffer, size_t length, int timeoutSeconds);
