#include "media/stagefright/foundation/AHandler.h"

namespace android {

ALooper::handler_id AHandler::id() const {
    std::lock_guard guard(mLock);
    return mID;
}

wp<ALooper> AHandler::getLooper() const {
    std::lock_guard guard(mLock);
    return mLooper;
}

bool AHandler::setID(ALooper::handler_id id, const wp<ALooper>& looper) {
    std::lock_guard guard(mLock);
    if (id != 0 && mID != 0) {
        return false;  // one loop at a time
    }
    mID = id;
    mLooper = looper;
    return true;
}

}  // namespace android
