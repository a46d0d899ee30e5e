#pragma once
// BBinder: the base of an object that this process serves to others. A subclass answers its own
// transaction codes in onTransact and passes the others to BBinder::onTransact, which answers the
// interface query and treats every other code as unknown. A ping is answered before onTransact.
//
// onTransact runs on a Binder thread of this process, several at once; IPCThreadState::getCallingPid
// there names the calling process.

#include <atomic>

#include "binder/IBinder.h"

namespace android {

class BBinder : public IBinder {
public:
    BBinder();

    const String16& getInterfaceDescriptor() const override;
    bool isBinderAlive() const override { return true; }
    status_t pingBinder() override { return NO_ERROR; }
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) final;

    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    BBinder* localBinder() override { return this; }

protected:
    ~BBinder() override;

    virtual status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0);

private:
    friend class ProcessState;
    // Address of this object for other processes; 0 until it is first written into a parcel.
    std::atomic<uint64_t> mNodeId{0};
};

/// Holds the remote object of a proxy (BpInterface).
class BpRefBase : public virtual RefBase {
protected:
    explicit BpRefBase(const sp<IBinder>& remote) : mRemote(remote) {}
    ~BpRefBase() override = default;

    IBinder* remote() const { return mRemote.get(); }

private:
    const sp<IBinder> mRemote;
};

}  // namespace android
