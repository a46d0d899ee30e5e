#pragma once
// The Binder interfaces between the transmission daemon and a local application. The daemon serves IKov under
// KOV_SERVICE_NAME: a client hands it MAVLink bytes (send) and registers its IKovClient callback
// (registerClient). The daemon then asks the callback for the client's MAVLink component and system ids and hands
// it every frame routed to that component (onReceive, on one of the client's Binder threads).
//
// An application links this library, derives from BnKovClient, and uses BpKov through IKov::asInterface.

#include <cstddef>

#include <binder/IInterface.h>
#include <binder/Parcel.h>
#include <utils/String16.h>

namespace android {

/// The name the daemon's service is registered under.
extern const String16 KOV_SERVICE_NAME;

class IKovClient : public IInterface {
public:
    DECLARE_META_INTERFACE(KovClient)

    enum { GET_COMPONENT_ID = 1, GET_SYSTEM_ID = 2, GET_CLIENT_ID = 3, ON_RECEIVE = 4 };

    virtual int getComponentId() = 0;
    virtual int getSystemId() = 0;
    virtual int getClientId() = 0;
    virtual void onReceive(const char* data, size_t len) = 0;
};

class IKov : public IInterface {
public:
    DECLARE_META_INTERFACE(Kov)

    enum { SEND = 1, REGISTER_CLIENT = 2 };

    /// NO_ERROR when the daemon took the bytes in, all of them; UNKNOWN_ERROR otherwise.
    virtual status_t send(const char* data, size_t len) = 0;
    virtual status_t registerClient(const sp<IKovClient>& client) = 0;
};

/// The client's side of IKovClient: answers the daemon's transactions with the derived class's operations.
class BnKovClient : public BnInterface<IKovClient> {
public:
    status_t onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) override;
};

/// The daemon's side of IKovClient: each call is one synchronous transaction into the client.
class BpKovClient final : public BpInterface<IKovClient> {
public:
    explicit BpKovClient(const sp<IBinder>& remote) : BpInterface<IKovClient>(remote) {}

    int getComponentId() override;
    int getSystemId() override;
    int getClientId() override;
    void onReceive(const char* data, size_t len) override;

private:
    int query(uint32_t code);
};

/// The client's side of IKov.
class BpKov final : public BpInterface<IKov> {
public:
    explicit BpKov(const sp<IBinder>& remote) : BpInterface<IKov>(remote) {}

    status_t send(const char* data, size_t len) override;
    status_t registerClient(const sp<IKovClient>& client) override;
};

}  // namespace android
