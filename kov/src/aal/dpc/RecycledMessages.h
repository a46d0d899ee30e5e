#pragma once

// RecycledMessages: the data-received notices that a receiver posts to its Data Looper, reused once the loop has
// let go of them. The links' consumer threads post one for every readable region; a fresh message each time
// cost an allocation on that thread and a free on the loop's. Called from any thread.

#include <cstdint>
#include <mutex>
#include <vector>

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AMessage.h>

namespace kov {

class RecycledMessages {
public:
    RecycledMessages(uint32_t what, android::sp<android::AHandler> handler)
        : mWhat(what), mHandler(std::move(handler)) {}

    /// A message for the handler that nobody else holds: a kept one whose last post the loop has finished with,
    /// or, when all are still queued or being handled, a new one, which is kept too. The kept ones thus grow to
    /// the most that have been held at once, and from then on a post allocates nothing.
    android::sp<android::AMessage> take() {
        std::lock_guard lock(mLock);
        // The loop lets go of messages in posting order, so the oldest taken, the one after the last, is the
        // likeliest to be free: the search starts there and mostly ends at once.
        for (size_t looked = 0; looked < mKept.size(); ++looked) {
            mNext = mNext + 1 < mKept.size() ? mNext + 1 : 0;
            if (mKept[mNext]->getStrongCount() == 1) {  // only this pool: neither queued nor in a handler
                return mKept[mNext];
            }
        }
        auto made = android::sp<android::AMessage>::make(mWhat, mHandler);
        if (mKept.size() < kMostKept) {
            mKept.push_back(made);
            mNext = mKept.size() - 1;
        }
        return made;
    }

private:
    // A link's ring holds at most a few hundred signals' worth of bytes, so a loop never has more of its data
    // notices queued; the bound only keeps a runaway from growing the pool without end.
    static constexpr size_t kMostKept = 512;

    const uint32_t mWhat;
    const android::sp<android::AHandler> mHandler;
    std::mutex mLock;
    std::vector<android::sp<android::AMessage>> mKept;
    size_t mNext = 0;  // the slot taken last
};

}  // namespace kov
