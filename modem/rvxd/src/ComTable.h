#pragma once
// The COM table and the channel table, shared by the COM manager and the data path.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "Atiext.h"

namespace rvxd {

/// One piece of queued text. Kind 1 is modem output still to be post-processed, kind 2 ready text.
struct BufferNode {
    std::string data;
    uint8_t flag = 0;
    uint8_t kind = 2;
};

struct Channel {
    std::mutex mutex;  ///< guards the three queues and the last call-end cause
    std::deque<BufferNode> uplink, modem, local;
    uint8_t id = 0;
    std::atomic<uint8_t> stat{CHANNEL_COMMAND};
    std::atomic<uint8_t> link{0};
    std::atomic<uint8_t> comSlot{kNoComSlot};
    std::atomic<int> urc{0};
    std::atomic<int> phone{0};
    std::string lastCeer;
    bool uplinkAfterCr = false;  ///< the last uplink byte was a CR (reader thread only)
};

/// A counting semaphore that the flush thread sleeps on.
class FlushSemaphore {
public:
    void post() {
        {
            std::lock_guard lock(mMutex);
            ++mCount;
        }
        mCv.notify_one();
    }
    /// Posts only when no wake-up is pending.
    void postIfIdle() {
        {
            std::lock_guard lock(mMutex);
            if (mCount > 0) {
                return;
            }
            ++mCount;
        }
        mCv.notify_one();
    }
    void wait() {
        std::unique_lock lock(mMutex);
        mCv.wait(lock, [this] { return mCount > 0; });
        --mCount;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    int mCount = 0;
};

struct Com {
    std::atomic<uint32_t> id{0};
    std::string name;
    std::atomic<int> mux{0};
    std::atomic<uint8_t> status{ATIEXT_COM_CLOSE};
    std::mutex sem;  ///< taken around open and close
    std::atomic<int> multiLink{0};
    uint8_t muxSlot = 0;
    std::atomic<int> handle{-1};
    std::atomic<bool> closing{false};
    std::atomic<uint8_t> currentChannel{0};
    atiext_com_desc_st desc{};
    std::thread reader;
    std::thread flusher;
    std::atomic<bool> readerRunning{false};
    std::atomic<bool> flusherRunning{false};
    std::atomic<std::thread::id> readerId{};
    FlushSemaphore flush;
};

Channel* atiext_channel(uint8_t channel_id);  ///< null outside 1-80
Com& atiext_com(int slot);
/// Posts the flush semaphore of the channel's COM, if it has one.
void atiext_wake_flush_of_channel(uint8_t channel_id);
/// Releases the first channel attached to a COM (link lost).
void atiext_release_first_channel_of_com(int slot);
/// Reader loop of an open COM, on its reader thread (plain and multiplexed).
void atiext_reader_loop(int slot);
/// Called on the reader thread of a socket COM right after it opened.
void tp_socket_first_use(int slot);
/// Reader result -11 on a socket COM.
void tp_socket_peer_closed(int slot);

}  // namespace rvxd
