/*
 * Delivers a link's outgoing bytes to a Binder peer, either a client callback or a service. open()
 * stores the attribute holding that peer, and writeBytes() fetches it for each write.
 */
#include "aal/service/BinderLink.h"

#include <runtime/Log.h>

namespace kov {

BinderLink::~BinderLink() {
    // Must happen here: after this destructor mLinkAttr is gone and writeBytes() no longer
    // resolves to this class.
    stop();
}

int BinderLink::open(LinkAttribute* attr) {
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    if (!attr || attr->getLinkType() != LinkAttribute::LINK_TYPE_BINDER) {
        return -2;
    }
    if (LinkBase::open(attr) != 0) {
        return -2;
    }
    std::lock_guard lock(mLock);
    // The type check above is what permits this downcast.
    mLinkAttr = *static_cast<BinderLinkAttribute*>(attr);
    return 0;
}

int BinderLink::close() {
    return mConstructedDone && mInitDone ? 0 : -4;
}

int BinderLink::setState(LinkAttribute::LinkState state) {
    std::lock_guard lock(mLock);
    if (!mConstructedDone || !mInitDone) {
        return -4;
    }
    mState = state;
    return 0;
}

int BinderLink::writeBytes(const char* data, unsigned len) {
    if (!data || len == 0) {
        LOGW("No data available in the buffer!");
        return -2;
    }
    android::sp<android::IKovClient> client;
    android::sp<android::IKov> service;
    {
        // The strong references are copied under the lock and used after it, so a slow peer does
        // not hold up setState().
        std::lock_guard lock(mLock);
        client = mLinkAttr.mClient;
        service = mLinkAttr.mService;
    }
    if (client != nullptr) {
        client->onReceive(data, len);
    } else if (service != nullptr) {
        service->send(data, len);
    }
    return 0;
}

}  // namespace kov
