#pragma once
// AHandler: receives the messages posted to it, on the thread of the loop it is registered with.

#include <mutex>

#include "media/stagefright/foundation/ALooper.h"

namespace android {

struct AHandler : public RefBase {
    AHandler() = default;

    /// 0 while the handler is registered with no loop.
    ALooper::handler_id id() const;
    wp<ALooper> getLooper() const;
    wp<AHandler> getHandler() const { return const_cast<AHandler*>(this); }

protected:
    ~AHandler() override = default;

    virtual void onMessageReceived(const sp<AMessage>& msg) = 0;

private:
    friend struct AMessage;
    friend class ALooper;

    bool setID(ALooper::handler_id id, const wp<ALooper>& looper);
    void deliverMessage(const sp<AMessage>& msg) { onMessageReceived(msg); }

    mutable std::mutex mLock;
    ALooper::handler_id mID = 0;
    wp<ALooper> mLooper;
};

}  // namespace android
