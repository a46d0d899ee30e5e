#pragma once
// The service manager: the directory in which processes register their services by name and find
// each other's. A name is held by one living service; when its process ends the name is free again.

#include "binder/IInterface.h"

namespace android {

class IServiceManager : public IInterface {
public:
    DECLARE_META_INTERFACE(ServiceManager)

    enum : uint32_t {
        GET_SERVICE_TRANSACTION = IBinder::FIRST_CALL_TRANSACTION,
        CHECK_SERVICE_TRANSACTION,
        ADD_SERVICE_TRANSACTION,
    };

    /// The service, waiting up to 5 s for it to be registered; null when it is not.
    virtual sp<IBinder> getService(const String16& name) const = 0;
    /// The service if it is registered now, else null.
    virtual sp<IBinder> checkService(const String16& name) const = 0;
    /// Registers `service` under `name`. ALREADY_EXISTS when another living process holds the name.
    /// A unit runs no isolated processes, so `allowIsolated` changes nothing.
    virtual status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated = false) = 0;
};

/// The service manager of this board. While none answers, calls on it fail with DEAD_OBJECT.
sp<IServiceManager> defaultServiceManager();

template <typename INTERFACE>
status_t getService(const String16& name, sp<INTERFACE>* outService) {
    const sp<IServiceManager> sm = defaultServiceManager();
    *outService = interface_cast<INTERFACE>(sm->getService(name));
    return *outService != nullptr ? NO_ERROR : NAME_NOT_FOUND;
}

}  // namespace android
