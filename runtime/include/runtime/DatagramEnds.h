#pragma once
// Where the datagrams of a datagram link end in the stream of its read buffer, so that its receiver can frame each
// datagram on its own although the ring runs them together. An end is the count of bytes committed to the ring up
// to it, modulo 2^32 (far more than a ring ever holds). A single-producer, single-consumer ring: the transport's
// reader pushes each end after committing the datagram's last byte; the receiver, the ring's one consumer, takes
// the ends as its reading passes them.

#include <atomic>
#include <cstdint>
#include <vector>

namespace runtime {

class DatagramEnds {
public:
    /// `capacity`: ends that can wait, at least the bytes the ring holds (every datagram has a byte).
    explicit DatagramEnds(unsigned capacity) : mEnds(capacity + 1), mSize(capacity + 1) {}
    DatagramEnds(const DatagramEnds&) = delete;
    DatagramEnds& operator=(const DatagramEnds&) = delete;

    /// Producer. False when full, which the capacity rules out: the datagram then runs into the next one.
    bool push(uint32_t end) {
        const unsigned tail = mTail.load(std::memory_order_relaxed);
        const unsigned next = (tail + 1) % mSize;
        if (next == mHead.load(std::memory_order_acquire)) {
            return false;
        }
        mEnds[tail] = end;
        mTail.store(next, std::memory_order_release);
        return true;
    }

    /// Consumer: the first end that is not taken yet, if there is one.
    bool front(uint32_t* end) const {
        const unsigned head = mHead.load(std::memory_order_relaxed);
        if (head == mTail.load(std::memory_order_acquire)) {
            return false;
        }
        *end = mEnds[head];
        return true;
    }
    void pop() { mHead.store((mHead.load(std::memory_order_relaxed) + 1) % mSize, std::memory_order_release); }

private:
    std::vector<uint32_t> mEnds;
    const unsigned mSize;
    std::atomic<unsigned> mHead{0};
    std::atomic<unsigned> mTail{0};
};

}  // namespace runtime
