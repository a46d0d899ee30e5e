#pragma once
// Writing a whole message to a device that may take it in pieces or refuse it for a while (a trace channel
// whose far end reads slowly).

#include <atomic>
#include <cstddef>
#include <cstdint>

/// Writes all `length` bytes of `data` to `fd`, in as many pieces as the device takes; nothing is written twice.
/// The device may be non-blocking: while it takes no bytes the write waits for room, and gives up only after
/// about a second without progress (a device that keeps taking bytes is written however long it takes).
/// Returns 0 when everything was written, -1 for a bad argument or when it gave up (the rest is logged as lost);
/// then errno is the error of the failed write itself (ETIMEDOUT when the device took nothing but reported no
/// error). Callers must treat -1 as a failed write. Safe from any thread; callers that share a device keep one
/// writer at a time.
/// With `stop`, a write that has not finished gives up (-1, errno ECANCELED) once the flag is set: a stop that
/// interrupts a write to a far end that no longer reads ends it instead of waiting out the second.
int write_to_device(int fd, const uint8_t* data, size_t length, const std::atomic<bool>* stop = nullptr);
