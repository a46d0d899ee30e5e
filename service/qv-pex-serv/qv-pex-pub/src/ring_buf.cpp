#include "qv_pex_pub/ring_buf.h"

#include <android/log.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "qv_pex_pub/pub_status.h"

using namespace qv_pex_pub;

// The ring's own lines carry no tag: every program that keeps a ring writes them.
#define RING_LOG(...) __android_log_print(ANDROID_LOG_DEBUG, "", __VA_ARGS__)

namespace {

/// Bytes held; the caller holds the lock.
int dataLen(const RingBuf& r) {
    if (r.empty != 0 && r.read == r.write) {
        return 0;
    }
    if (r.full != 0 && r.read == r.write) {
        return r.size;
    }
    return r.read < r.write ? r.write - r.read : r.write + r.size - r.read;
}

bool usable(const RingBuf* ring) {
    return ring != nullptr && ring->base != nullptr;
}

}  // namespace

int initializeRingBuf(RingBuf* ring, int size) {
    if (ring == nullptr || size <= 0) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    ring->base.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (ring->base == nullptr) {
        RING_LOG("malloc memmory fail(%d)", size);
        ring->size = 0;
        return PUB_ERR_NO_MEMORY;
    }
    ring->empty = 1;
    ring->full = 0;
    ring->size = size;
    ring->read = 0;
    ring->write = 0;
    RING_LOG("initializeRingBuf success");
    return PUB_OK;
}

int destroyRingBuf(RingBuf* ring) {
    if (ring == nullptr) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    ring->base.reset();
    ring->size = 0;
    ring->read = 0;
    ring->write = 0;
    ring->empty = 1;
    ring->full = 0;
    return PUB_OK;
}

int writeRingBuf(RingBuf* ring, const uint8_t* data, int length) {
    if (!usable(ring) || data == nullptr || length <= 0) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    RingBuf& r = *ring;
    const int count = std::min(length, r.size - dataLen(r));
    r.empty = 0;
    if (count == 0) {
        return 0;  // full
    }
    const int first = std::min(count, r.size - r.write);
    memcpy(&r.base[static_cast<size_t>(r.write)], data, static_cast<size_t>(first));
    memcpy(&r.base[0], data + first, static_cast<size_t>(count - first));
    r.write = (r.write + count) % r.size;
    if (r.write == r.read) {
        r.full = 1;
    }
    r.changed.notify_all();
    return count;
}

int readRingBuf(RingBuf* ring, uint8_t* buffer, int length) {
    if (!usable(ring) || buffer == nullptr || length <= 0) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    RingBuf& r = *ring;
    const int count = std::min(length, dataLen(r));
    r.full = 0;
    if (count == 0) {
        return 0;  // empty
    }
    const int first = std::min(count, r.size - r.read);
    memcpy(buffer, &r.base[static_cast<size_t>(r.read)], static_cast<size_t>(first));
    memcpy(buffer + first, &r.base[0], static_cast<size_t>(count - first));
    r.read = (r.read + count) % r.size;
    if (r.read == r.write) {
        r.empty = 1;
    }
    r.changed.notify_all();
    return count;
}

int getRingBufDataLen(RingBuf* ring) {
    if (ring == nullptr) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    return dataLen(*ring);
}

int getRingBufFreeLen(RingBuf* ring) {
    if (ring == nullptr) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    return ring->size - dataLen(*ring);
}

int isRingBufEmpty(RingBuf* ring) {
    if (ring == nullptr) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    return ring->empty;
}

int isRingBufFull(RingBuf* ring) {
    if (ring == nullptr) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::lock_guard<std::mutex> guard(ring->lock);
    return ring->full;
}

int waitRingBufData(RingBuf* ring, int minBytes, int timeoutMs) {
    if (!usable(ring)) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::unique_lock<std::mutex> lk(ring->lock);
    ring->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return dataLen(*ring) >= minBytes; });
    return dataLen(*ring);
}

int waitRingBufFree(RingBuf* ring, int minBytes, int timeoutMs) {
    if (!usable(ring)) {
        RING_LOG("invalid parameter");
        return PUB_ERR_INVALID_PARAM;
    }
    std::unique_lock<std::mutex> lk(ring->lock);
    ring->changed.wait_for(lk, std::chrono::milliseconds(timeoutMs),
                           [&] { return ring->size - dataLen(*ring) >= minBytes; });
    return ring->size - dataLen(*ring);
}
