#pragma once
// Writing a whole message to a device that may take it in pieces or refuse it for a while (a trace channel
// whose far end reads slowly).

#include <atomic>
#include <cstddef>
#include <cstdint>

/// Writes all `length` bytes of `data` to `fd`: up to 100 attempts, 10 ms apart after each attempt that did not
/// finish; a partial write goes on with the rest, so nothing is written twice. Returns 0 when everything was
/// written, -1 for a bad argument or when the attempts ran out (the rest is logged as lost). Callers must treat
/// -1 as a failed write. Safe from any thread; callers that share a device keep one writer at a time.
/// With `stop`, a write that has not finished gives up (-1) once the flag is set: a stop that interrupts a
/// write to a far end that no longer reads ends it instead of waiting through the attempts.
int write_to_device(int fd, const uint8_t* data, size_t length, const std::atomic<bool>* stop = nullptr);
