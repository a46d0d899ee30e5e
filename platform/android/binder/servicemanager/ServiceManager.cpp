#define LOG_TAG "servicemanager"

#include "ServiceManager.h"

#include <unistd.h>

#include <chrono>

#include "binder/BpBinder.h"
#include "binder/IPCThreadState.h"
#include "binder/Parcel.h"
#include "utils/Log.h"

namespace android {

namespace {
constexpr size_t kMaxNameLength = 127;
constexpr auto kGetServiceWait = std::chrono::seconds(5);
}  // namespace

sp<IBinder> ServiceManager::getService(const String16& name) const {
    std::unique_lock lock(mLock);
    mAdded.wait_for(lock, kGetServiceWait, [&] { return mServices.contains(name); });
    const auto it = mServices.find(name);
    return it != mServices.end() ? it->second.binder : nullptr;
}

sp<IBinder> ServiceManager::checkService(const String16& name) const {
    std::lock_guard lock(mLock);
    const auto it = mServices.find(name);
    return it != mServices.end() ? it->second.binder : nullptr;
}

status_t ServiceManager::addService(const String16& name, const sp<IBinder>& service, bool /*allowIsolated*/) {
    return addService(name, service, getpid());
}

status_t ServiceManager::addService(const String16& name, const sp<IBinder>& service, pid_t caller) {
    if (name.empty() || name.size() > kMaxNameLength || service == nullptr) {
        return BAD_VALUE;
    }
    {
        std::lock_guard lock(mLock);
        if (auto it = mServices.find(name);
            it != mServices.end() && it->second.owner != caller && it->second.binder->isBinderAlive()) {
            ALOGW("%s is held by pid %d; pid %d may not take it", String8(name).c_str(), it->second.owner, caller);
            return ALREADY_EXISTS;
        }
    }
    // A service that is already gone is not entered; one that goes later is dropped by binderDied.
    if (service->remoteBinder() != nullptr) {
        if (const status_t status = service->linkToDeath(sp<IBinder::DeathRecipient>(this)); status != NO_ERROR) {
            return status;
        }
    }
    {
        std::lock_guard lock(mLock);
        mServices[name] = {service, caller};
    }
    mAdded.notify_all();
    ALOGI("added %s (pid %d)", String8(name).c_str(), caller);
    return NO_ERROR;
}

void ServiceManager::binderDied(const wp<IBinder>& who) {
    std::lock_guard lock(mLock);
    for (auto it = mServices.begin(); it != mServices.end();) {
        if (it->second.binder.get() == who.unsafe_get()) {
            ALOGI("dropped %s: pid %d died", String8(it->first).c_str(), it->second.owner);
            it = mServices.erase(it);
        } else {
            ++it;
        }
    }
}

status_t ServiceManager::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    switch (code) {
        case GET_SERVICE_TRANSACTION:
        case CHECK_SERVICE_TRANSACTION: {
            if (!data.enforceInterface(descriptor)) {
                return PERMISSION_DENIED;
            }
            String16 name;
            if (const status_t status = data.readString16(&name); status != NO_ERROR) {
                return status;
            }
            return reply->writeStrongBinder(code == GET_SERVICE_TRANSACTION ? getService(name) : checkService(name));
        }
        case ADD_SERVICE_TRANSACTION: {
            if (!data.enforceInterface(descriptor)) {
                return PERMISSION_DENIED;
            }
            String16 name;
            sp<IBinder> service;
            int32_t allowIsolated = 0;
            status_t status = data.readString16(&name);
            if (status == NO_ERROR) {
                status = data.readStrongBinder(&service);
            }
            if (status == NO_ERROR) {
                status = data.readInt32(&allowIsolated);
            }
            if (status == NO_ERROR) {
                status = addService(name, service, IPCThreadState::self()->getCallingPid());
            }
            return reply->writeInt32(status);
        }
        default:
            return BBinder::onTransact(code, data, reply, flags);
    }
}

}  // namespace android
