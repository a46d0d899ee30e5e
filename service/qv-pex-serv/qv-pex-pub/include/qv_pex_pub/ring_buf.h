#pragma once
// A locked byte ring of fixed capacity: one producer thread (a device reader) and one consumer thread (a file
// writer) pass data through it. A write that does not fit is cut to the free space and reports the count
// stored; nothing already in the ring is overwritten.
//
// Every operation, the queries included, takes the ring's lock, so both threads may call any of them. A thread
// that waits for data or for room sleeps until the other side has read or written, or its time is up: a
// pause costs neither CPU nor the time left of it once the bytes are there.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

struct RingBuf {
    int empty = 1;  ///< 1 when the ring holds nothing
    int full = 0;   ///< 1 when the ring holds `size` bytes
    std::unique_ptr<uint8_t[]> base;
    int size = 0;
    int read = 0;   ///< offset of the next byte to read
    int write = 0;  ///< offset of the next byte to write
    std::mutex lock;
    std::condition_variable changed;  ///< signalled by every read and write that moved bytes
};

/// Allocates `size` bytes of storage and empties the ring. 0; -101 for no ring or a size of 0 or less;
/// -120 when the storage cannot be had.
int initializeRingBuf(RingBuf* ring, int size);

/// Frees the storage. 0; -101 for no ring.
int destroyRingBuf(RingBuf* ring);

/// Stores up to `length` bytes, as many as are free. The count stored (0 when full); -101 for a missing
/// argument or a length of 0 or less.
int writeRingBuf(RingBuf* ring, const uint8_t* data, int length);

/// Takes up to `length` bytes out of the ring. The count copied (0 when empty); -101 for a missing argument or
/// a length of 0 or less.
int readRingBuf(RingBuf* ring, uint8_t* buffer, int length);

/// Bytes held and bytes free; -101 for no ring.
int getRingBufDataLen(RingBuf* ring);
int getRingBufFreeLen(RingBuf* ring);

/// The empty and full flags; -101 for no ring.
int isRingBufEmpty(RingBuf* ring);
int isRingBufFull(RingBuf* ring);

/// Waits up to `timeoutMs` ms until the ring holds at least `minBytes` bytes. The bytes held then (fewer than
/// `minBytes` after a time-out); -101 for a ring without storage.
int waitRingBufData(RingBuf* ring, int minBytes, int timeoutMs);

/// Waits up to `timeoutMs` ms until at least `minBytes` bytes are free. The bytes free then; -101 for a ring
/// without storage.
int waitRingBufFree(RingBuf* ring, int minBytes, int timeoutMs);
