/*
 * Carries the calls of both Binder interfaces as parcels: a proxy writes the interface token and
 * then the arguments, and the client's stub reads them back in the same order. Byte data travels
 * as an int32 count followed by that many raw bytes, so BpKovClient::onReceive and the ON_RECEIVE
 * case must change together. Null or empty data is refused before any transaction is made.
 */
#include "kov/IKov.h"

#include <climits>
#include <cstring>
#include <vector>

namespace android {

const String16 KOV_SERVICE_NAME("com.karvel.Kov");

IMPLEMENT_META_INTERFACE(Kov, "com.karvel.IKov")
IMPLEMENT_META_INTERFACE(KovClient, "com.karvel.IKovClient")

namespace {

// A length the parcel can carry as its int32 count.
bool fitsParcel(size_t len) {
    // INT32_MAX itself still passes; one more would turn negative in the casts to int32_t below.
    return len > 0 && len <= static_cast<size_t>(INT32_MAX);
}

}  // namespace

status_t BpKov::send(const char* data, size_t len) {
    if (!data || !fitsParcel(len)) {
        return UNKNOWN_ERROR;
    }
    Parcel request;
    Parcel reply;
    request.writeInterfaceToken(IKov::getInterfaceDescriptor());
    request.writeInt32(static_cast<int32_t>(len));
    request.write(data, len);
    status_t ret = remote()->transact(SEND, request, &reply);
    // Two results can come back: a transport failure is returned as it is, and only a delivered
    // call has the daemon's own answer in the reply.
    return ret != NO_ERROR ? ret : reply.readInt32();
}

status_t BpKov::registerClient(const sp<IKovClient>& client) {
    if (client == nullptr) {
        return UNKNOWN_ERROR;
    }
    Parcel request;
    Parcel reply;
    request.writeInterfaceToken(IKov::getInterfaceDescriptor());
    request.writeStrongBinder(IInterface::asBinder(client));
    status_t ret = remote()->transact(REGISTER_CLIENT, request, &reply);
    return ret != NO_ERROR ? ret : reply.readInt32();
}

int BpKovClient::query(uint32_t code) {
    Parcel request;
    Parcel reply;
    request.writeInterfaceToken(IKovClient::getInterfaceDescriptor());
    if (remote()->transact(code, request, &reply) != NO_ERROR) {
        // A client that itself answers -1 looks the same to the caller as a failed transaction.
        return -1;
    }
    return reply.readInt32();
}

int BpKovClient::getComponentId() {
    return query(GET_COMPONENT_ID);
}
int BpKovClient::getSystemId() {
    return query(GET_SYSTEM_ID);
}
int BpKovClient::getClientId() {
    return query(GET_CLIENT_ID);
}

void BpKovClient::onReceive(const char* data, size_t len) {
    if (!data || !fitsParcel(len)) {
        return;
    }
    Parcel request;
    Parcel reply;
    request.writeInterfaceToken(IKovClient::getInterfaceDescriptor());
    request.writeInt32(static_cast<int32_t>(len));
    request.write(data, len);
    // Without the one-way flag this blocks until the client's onReceive has returned. The status
    // is dropped, so the caller does not learn of a failed delivery.
    remote()->transact(ON_RECEIVE, request, &reply);
}

status_t BnKovClient::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    switch (code) {
        case GET_COMPONENT_ID:
        case GET_SYSTEM_ID:
        case GET_CLIENT_ID: {
            if (!data.enforceInterface(IKovClient::descriptor)) {
                return PERMISSION_DENIED;
            }
            int value = code == GET_COMPONENT_ID ? getComponentId()
                        : code == GET_SYSTEM_ID  ? getSystemId()
                                                 : getClientId();
            reply->writeInt32(value);
            return NO_ERROR;
        }
        case ON_RECEIVE: {
            if (!data.enforceInterface(IKovClient::descriptor)) {
                return PERMISSION_DENIED;
            }
            int32_t len = data.readInt32();
            // The count is checked before the buffer is allocated: a count of 1000 with 12 bytes
            // left is dropped, still with NO_ERROR.
            if (len <= 0 || static_cast<size_t>(len) > data.dataAvail()) {
                return NO_ERROR;
            }
            std::vector<char> bytes(static_cast<size_t>(len));
            if (data.read(bytes.data(), bytes.size()) != NO_ERROR) {
                return NO_ERROR;
            }
            // The buffer dies with this case, so an implementation must copy whatever it wants to
            // keep.
            onReceive(bytes.data(), bytes.size());
            return NO_ERROR;
        }
        default:
            return BBinder::onTransact(code, data, reply, flags);
    }
}

}  // namespace android
