#pragma once
// The bounded queue between the MAVLink receiver (one producer, the read buffer's consumer thread) and the
// processor task (one consumer). A ring of `capacity` slots of which one always stays free, so it holds at
// most capacity - 1 entries; an entry that finds it full is handed back to the caller, who drops it.

#include <cstdint>
#include <mutex>
#include <semaphore>
#include <vector>

namespace zor {

template <typename T>
class MsgQueue {
public:
    explicit MsgQueue(uint32_t capacity) : mArray(capacity) {}
    MsgQueue(const MsgQueue&) = delete;
    MsgQueue& operator=(const MsgQueue&) = delete;

    /// Stores `entry` and wakes the consumer; 0, or -1 with `entry` left to the caller when full.
    int enqueue(T& entry) {
        {
            std::lock_guard lock(mMutex);
            if (fullLocked()) {
                return -1;
            }
            mArray[mRear] = std::move(entry);
            mRear = (mRear + 1) % capacity();
            ++mLength;
        }
        mSemaphore.release();
        return 0;
    }

    /// Waits for an entry or a post(); 0 with the entry taken, or -1 when woken while empty.
    int dequeue(T& entry) {
        mSemaphore.acquire();
        std::lock_guard lock(mMutex);
        if (mFront == mRear) {
            return -1;
        }
        entry = std::move(mArray[mFront]);
        mArray[mFront] = T();
        mFront = (mFront + 1) % capacity();
        --mLength;
        return 0;
    }

    /// Wakes a waiting dequeue without storing anything: how the consumer is told to look at its run flag.
    void post() { mSemaphore.release(); }

    bool is_full() const {
        std::lock_guard lock(mMutex);
        return fullLocked();
    }
    bool is_empty() const {
        std::lock_guard lock(mMutex);
        return mFront == mRear;
    }
    uint32_t size() const {
        std::lock_guard lock(mMutex);
        return mLength;
    }

private:
    uint32_t capacity() const { return static_cast<uint32_t>(mArray.size()); }
    bool fullLocked() const { return (mRear + 1) % capacity() == mFront; }

    std::vector<T> mArray;
    uint32_t mFront = 0;
    uint32_t mRear = 0;
    uint32_t mLength = 0;
    mutable std::mutex mMutex;
    std::counting_semaphore<> mSemaphore{0};
};

}  // namespace zor
