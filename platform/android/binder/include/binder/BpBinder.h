#pragma once
// BpBinder: the local stand-in for an object of another process. Every reference this process holds to
// one remote object shares one BpBinder. transact() runs on the calling thread; death notices run on a
// Binder thread, so a process that wants them starts its thread pool.

#include <sys/types.h>

#include <mutex>
#include <vector>

#include "binder/IBinder.h"

namespace android {

class BpBinder : public IBinder {
public:
    const String16& getInterfaceDescriptor() const override;
    bool isBinderAlive() const override;
    status_t pingBinder() override;
    status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;

    status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) override;
    status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                           wp<DeathRecipient>* outRecipient = nullptr) override;

    BpBinder* remoteBinder() override { return this; }

    /// The process that holds the object.
    pid_t ownerPid() const { return mOwner; }

protected:
    ~BpBinder() override;

private:
    friend class Parcel;
    friend class ProcessState;
    BpBinder(pid_t owner, uint64_t node);

    /// The owner is gone: marks this proxy dead and tells every linked recipient, once.
    void sendObituary();

    struct Obituary {
        wp<DeathRecipient> recipient;
        void* cookie;
        uint32_t flags;
    };

    const pid_t mOwner;
    const uint64_t mNode;
    mutable std::mutex mLock;
    bool mAlive = true;
    std::vector<Obituary> mObituaries;
    mutable std::mutex mDescriptorLock;
    mutable bool mDescriptorKnown = false;
    mutable String16 mDescriptor;
};

}  // namespace android
