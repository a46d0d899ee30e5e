#pragma once
// The board's service manager: names to services. A name is held by one living service: another
// process cannot take it while the holder lives, and the holder's death frees it. Lookups that wait
// (getService) are woken by the registration they wait for.

#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "binder/IServiceManager.h"

namespace android {

class ServiceManager : public BnInterface<IServiceManager>, public IBinder::DeathRecipient {
public:
    sp<IBinder> getService(const String16& name) const override;
    sp<IBinder> checkService(const String16& name) const override;
    status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) override;

    /// addService on behalf of the process `caller`.
    status_t addService(const String16& name, const sp<IBinder>& service, pid_t caller);

    void binderDied(const wp<IBinder>& who) override;

protected:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) override;

private:
    struct Entry {
        sp<IBinder> binder;
        pid_t owner;
    };
    mutable std::mutex mLock;
    mutable std::condition_variable mAdded;
    std::map<String16, Entry> mServices;
};

}  // namespace android
