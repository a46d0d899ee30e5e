/*
 * Gives the defaults shared by local objects and proxies, and dispatches a call into a local
 * object. A call enters BBinder::transact, which rewinds the request, sends a ping to pingBinder
 * and any other code to the virtual onTransact, then rewinds the reply for the caller. An object
 * that was given an address takes it out of the process table when it is destroyed.
 */
#include "binder/Binder.h"

#include "binder/IInterface.h"
#include "binder/Parcel.h"
#include "binder/ProcessState.h"

namespace android {

IBinder::~IBinder() = default;

sp<IInterface> IBinder::queryLocalInterface(const String16& /*descriptor*/) {
    return nullptr;
}
BBinder* IBinder::localBinder() {
    return nullptr;
}
BpBinder* IBinder::remoteBinder() {
    return nullptr;
}

sp<IBinder> IInterface::asBinder(const IInterface* iface) {
    return iface ? const_cast<IInterface*>(iface)->onAsBinder() : nullptr;
}

sp<IBinder> IInterface::asBinder(const sp<IInterface>& iface) {
    return asBinder(iface.get());
}

BBinder::BBinder() = default;

BBinder::~BBinder() {
    // Id 0 is held by an object never exported and by the context object. Any other id came from
    // exportNode and has to leave the table before this memory is reused.
    if (const uint64_t id = mNodeId.load(std::memory_order_acquire); id != 0) {
        ProcessState::self()->forgetNode(id, this);
    }
}

const String16& BBinder::getInterfaceDescriptor() const {
    static const String16 kNone;
    return kNone;
}

status_t BBinder::transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    if (flags != 0) {
        return BAD_VALUE;
    }
    // A caller in this process passes the parcel it has just written, with the position still at
    // its end.
    data.setDataPosition(0);
    const status_t status = code == PING_TRANSACTION ? pingBinder() : onTransact(code, data, reply, flags);
    if (reply != nullptr) {
        reply->setDataPosition(0);
    }
    return status;
}

status_t BBinder::onTransact(uint32_t code, const Parcel& /*data*/, Parcel* reply, uint32_t /*flags*/) {
    // Answers BpBinder::getInterfaceDescriptor in another process; an override of onTransact must
    // pass codes it does not handle on to here.
    if (code == INTERFACE_TRANSACTION && reply != nullptr) {
        return reply->writeString16(getInterfaceDescriptor());
    }
    return UNKNOWN_TRANSACTION;
}

status_t BBinder::linkToDeath(const sp<DeathRecipient>& /*recipient*/, void* /*cookie*/, uint32_t /*flags*/) {
    return INVALID_OPERATION;
}

status_t BBinder::unlinkToDeath(const wp<DeathRecipient>& /*recipient*/, void* /*cookie*/, uint32_t /*flags*/,
                                wp<DeathRecipient>* /*outRecipient*/) {
    return INVALID_OPERATION;
}

}  // namespace android
