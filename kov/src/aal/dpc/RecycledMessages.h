#pragma once

// RecycledMessages: the data-received notices that a receiver posts to its Data Looper, reused once the loop has
// let go of them. The links' consumer threads post one for every readable region; a fresh message each time
// cost an allocation on that thread and a free on the loop's. Called from any thread.

#include <array>
#include <cstdint>
#include <mutex>

#include <media/stagefright/foundation/AHandler.h>
#include <media/stagefright/foundation/AMessage.h>

namespace kov {

class RecycledMessages {
public:
    RecycledMessages(uint32_t what, android::sp<android::AHandler> handler)
        : mWhat(what), mHandler(std::move(handler)) {}

    /// A message for the handler that nobody else holds: one of the kept ones whose last post the loop has
    /// finished with, or a new one when all are still queued or being handled.
    android::sp<android::AMessage> take() {
        std::lock_guard lock(mLock);
        for (auto& kept : mKept) {
            if (kept == nullptr) {
                kept = android::sp<android::AMessage>::make(mWhat, mHandler);
                return kept;
            }
            if (kept->getStrongCount() == 1) {  // only this pool: neither queued nor in a handler
                return kept;
            }
        }
        return android::sp<android::AMessage>::make(mWhat, mHandler);
    }

private:
    static constexpr size_t kKept = 8;  // more than a loop has queued from its links at once, in practice

    const uint32_t mWhat;
    const android::sp<android::AHandler> mHandler;
    std::mutex mLock;
    std::array<android::sp<android::AMessage>, kKept> mKept;
};

}  // namespace kov
