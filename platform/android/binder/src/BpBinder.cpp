/*
 * Stands for an object in another process, named by its owner's pid and its node there. Calls go
 * out through the calling thread's IPCThreadState. The proxy turns dead when a call finds the
 * target gone or when ProcessState reports the owner's death through sendObituary, and nothing
 * here revives it.
 */
#include "binder/BpBinder.h"

#include "binder/IPCThreadState.h"
#include "binder/Parcel.h"
#include "binder/ProcessState.h"

namespace android {

BpBinder::BpBinder(pid_t owner, uint64_t node) : mOwner(owner), mNode(node) {}

BpBinder::~BpBinder() {
    // The entry may already hold a newer proxy for the same pid and node, so the pointer goes
    // along and only a matching entry is removed.
    ProcessState::self()->forgetProxy(mOwner, mNode, this);
}

const String16& BpBinder::getInterfaceDescriptor() const {
    // Held across the call so that the owner is asked once. It has to be a different lock from
    // mLock, which transact takes. A failed call caches nothing: the text stays empty and the next
    // caller asks again.
    std::lock_guard lock(mDescriptorLock);
    if (!mDescriptorKnown) {
        Parcel data;
        Parcel reply;
        if (const_cast<BpBinder*>(this)->transact(INTERFACE_TRANSACTION, data, &reply) == NO_ERROR) {
            mDescriptor = reply.readString16();
            mDescriptorKnown = true;
        }
    }
    return mDescriptor;
}

bool BpBinder::isBinderAlive() const {
    {
        std::lock_guard lock(mLock);
        if (!mAlive) {
            return false;
        }
    }
    // An owner that is not being watched counts as alive, so true is no promise that the next call
    // succeeds.
    return ProcessState::self()->peerAlive(mOwner);
}

status_t BpBinder::pingBinder() {
    Parcel data;
    Parcel reply;
    return transact(PING_TRANSACTION, data, &reply);
}

status_t BpBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (flags != 0) {
        return BAD_VALUE;
    }
    {
        std::lock_guard lock(mLock);
        if (!mAlive) {
            return DEAD_OBJECT;
        }
    }
    // Kept apart from the status: a live object may itself answer DEAD_OBJECT, and that must not
    // kill the proxy.
    bool targetGone = false;
    const status_t status = IPCThreadState::self()->transact(mOwner, mNode, code, data, reply, &targetGone);
    if (targetGone) {
        std::lock_guard lock(mLock);
        mAlive = false;
    }
    return status;
}

status_t BpBinder::linkToDeath(const sp<DeathRecipient>& recipient, void* cookie, uint32_t flags) {
    if (recipient == nullptr) {
        return BAD_VALUE;
    }
    // The watch comes before the check of mAlive. If the owner dies in between, sendObituary has
    // already cleared the flag and the recipient is refused, not added to a list nobody will read
    // again.
    if (!ProcessState::self()->watchPeer(mOwner)) {
        sendObituary();  // tells those linked earlier; this recipient hears DEAD_OBJECT
        return DEAD_OBJECT;
    }
    std::lock_guard lock(mLock);
    if (!mAlive) {
        return DEAD_OBJECT;
    }
    mObituaries.push_back({recipient, cookie, flags});
    return NO_ERROR;
}

status_t BpBinder::unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie, uint32_t flags,
                                 wp<DeathRecipient>* outRecipient) {
    std::lock_guard lock(mLock);
    if (!mAlive) {
        return DEAD_OBJECT;
    }
    for (auto it = mObituaries.begin(); it != mObituaries.end(); ++it) {
        // A null recipient matches on cookie and flags alone. One entry goes per call, so a
        // recipient linked twice must be unlinked twice.
        if ((recipient.unsafe_get() == nullptr || it->recipient == recipient) && it->cookie == cookie &&
            it->flags == flags) {
            if (outRecipient != nullptr) {
                *outRecipient = it->recipient;
            }
            mObituaries.erase(it);
            return NO_ERROR;
        }
    }
    return NAME_NOT_FOUND;
}

void BpBinder::sendObituary() {
    std::vector<Obituary> obituaries;
    {
        std::lock_guard lock(mLock);
        mAlive = false;
        // Taking the list under the lock lets each link be told at most once; the callbacks then
        // run unlocked, since binderDied may call this proxy again.
        obituaries.swap(mObituaries);
    }
    const wp<IBinder> who(this);
    for (const Obituary& obituary : obituaries) {
        if (sp<DeathRecipient> recipient = obituary.recipient.promote()) {
            recipient->binderDied(who);
        }
    }
}

}  // namespace android
