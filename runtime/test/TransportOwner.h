#pragma once
// The owner side of a transport for tests: lends regions of its own store, collects what comes back, and can be
// told to have no room for a while.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace runtime::test {

class TransportOwner {
public:
    /// Regions of at most `region` bytes.
    explicit TransportOwner(unsigned region = 512) : mStore(region) {}

    static int allocBuf(char** buf, unsigned* len, void* ctx) {
        auto* self = static_cast<TransportOwner*>(ctx);
        if (!self->mRoom) {
            ++self->mRefused;
            return -7;
        }
        *buf = self->mStore.data();
        *len = std::min<unsigned>(*len, static_cast<unsigned>(self->mStore.size()));
        return 0;
    }

    static int fillDone(char* buf, unsigned len, void* ctx) {
        auto* self = static_cast<TransportOwner*>(ctx);
        std::lock_guard lock(self->mLock);
        self->mReceived.append(buf, len);
        self->mRegions.push_back(len);
        self->mCv.notify_all();
        return 0;
    }

    void setRoom(bool room) { mRoom = room; }
    int refused() const { return mRefused; }

    /// Waits until `bytes` bytes arrived (generous deadline); what arrived.
    std::string waitFor(size_t bytes) {
        std::unique_lock lock(mLock);
        mCv.wait_for(lock, std::chrono::seconds(10), [&] { return mReceived.size() >= bytes; });
        return mReceived;
    }
    std::vector<unsigned> regions() {
        std::lock_guard lock(mLock);
        return mRegions;
    }

private:
    std::vector<char> mStore;
    std::atomic<bool> mRoom{true};
    std::atomic<int> mRefused{0};
    std::mutex mLock;
    std::condition_variable mCv;
    std::string mReceived;
    std::vector<unsigned> mRegions;
};

}  // namespace runtime::test
