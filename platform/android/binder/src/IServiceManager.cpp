/*
 * Gives clients their access to the service manager. defaultServiceManager finds the manager's
 * binder through ProcessState and wraps it in a proxy that packs each request into a parcel. The
 * proxy is shared by the whole process until its binder is known to be dead, and then looked up
 * afresh.
 */
#include "binder/IServiceManager.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "binder/BpBinder.h"
#include "binder/Parcel.h"
#include "binder/ProcessState.h"

namespace android {

class BpServiceManager : public BpInterface<IServiceManager> {
public:
    explicit BpServiceManager(const sp<IBinder>& remote) : BpInterface<IServiceManager>(remote) {}

    sp<IBinder> getService(const String16& name) const override { return lookUp(GET_SERVICE_TRANSACTION, name); }
    sp<IBinder> checkService(const String16& name) const override { return lookUp(CHECK_SERVICE_TRANSACTION, name); }

    status_t addService(const String16& name, const sp<IBinder>& service, bool allowIsolated) override {
        Parcel data;
        Parcel reply;
        data.writeInterfaceToken(descriptor);
        data.writeString16(name);
        data.writeStrongBinder(service);
        data.writeInt32(allowIsolated ? 1 : 0);
        // Two results come back: the status of the transport, and the manager's own verdict inside
        // the reply, which is read only if the transport succeeded.
        const status_t status = remote()->transact(ADD_SERVICE_TRANSACTION, data, &reply);
        return status == NO_ERROR ? reply.readInt32() : status;
    }

private:
    // Null covers a failed call as well as a name without a service; callers cannot tell them
    // apart.
    sp<IBinder> lookUp(uint32_t code, const String16& name) const {
        Parcel data;
        Parcel reply;
        data.writeInterfaceToken(descriptor);
        data.writeString16(name);
        if (remote()->transact(code, data, &reply) != NO_ERROR) {
            return nullptr;
        }
        return reply.readStrongBinder();
    }
};

IMPLEMENT_META_INTERFACE(ServiceManager, "android.os.IServiceManager")

namespace {

/// Stands in for a service manager that does not answer: every call fails with DEAD_OBJECT.
class NoServiceManager : public IServiceManager {
public:
    sp<IBinder> getService(const String16& /*name*/) const override { return nullptr; }
    sp<IBinder> checkService(const String16& /*name*/) const override { return nullptr; }
    status_t addService(const String16& /*name*/, const sp<IBinder>& /*service*/, bool /*allowIsolated*/) override {
        return DEAD_OBJECT;
    }

protected:
    // With no binder behind it, asBinder gives null for this object, so callers must check before
    // using the result.
    IBinder* onAsBinder() override { return nullptr; }
};

}  // namespace

// Never returns null. The lock is held through the wait, so other callers queue behind the first;
// if that one gives up, the next starts a wait of its own.
sp<IServiceManager> defaultServiceManager() {
    static std::mutex lock;
    static sp<IServiceManager> cached;
    std::lock_guard guard(lock);
    if (cached != nullptr) {
        const sp<IBinder> binder = IInterface::asBinder(cached);
        // A manager that restarted has another pid, so a proxy to the old one can never reach it
        // and must be replaced.
        if (binder != nullptr && binder->isBinderAlive()) {
            return cached;
        }
    }
    // The service manager starts with the board, perhaps just after its first clients: give it time.
    constexpr auto kPatience = std::chrono::seconds(5);
    constexpr auto kRetry = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The first try comes before any sleep, so a running manager costs no delay. After that, 5 s
    // in steps of at least 50 ms allow at most 100 retries.
    sp<IBinder> context = ProcessState::self()->getContextObject(nullptr);
    while (context == nullptr && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kRetry);
        context = ProcessState::self()->getContextObject(nullptr);
    }
    if (context == nullptr) {
        return sp<NoServiceManager>::make();  // not cached: the next caller tries again
    }
    cached = interface_cast<IServiceManager>(context);
    return cached;
}

}  // namespace android
