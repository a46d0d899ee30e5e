#pragma once
// IBinder: an object that answers transactions, in this process (BBinder) or in another (BpBinder).
// A transaction is synchronous: transact() returns when the object has answered or its process is gone.

#include <cstdint>

#include "utils/Errors.h"
#include "utils/RefBase.h"
#include "utils/String16.h"

namespace android {

class BBinder;
class BpBinder;
class IInterface;
class Parcel;

constexpr uint32_t B_PACK_CHARS(char c1, char c2, char c3, char c4) {
    return (static_cast<uint32_t>(c1) << 24) | (static_cast<uint32_t>(c2) << 16) | (static_cast<uint32_t>(c3) << 8) |
           static_cast<uint32_t>(c4);
}

class IBinder : public virtual RefBase {
public:
    enum : uint32_t {
        FIRST_CALL_TRANSACTION = 0x00000001,
        LAST_CALL_TRANSACTION = 0x00ffffff,
        PING_TRANSACTION = B_PACK_CHARS('_', 'P', 'N', 'G'),
        INTERFACE_TRANSACTION = B_PACK_CHARS('_', 'N', 'T', 'F'),
    };

    /// Told when the process that holds a remote object dies; called on a Binder thread.
    class DeathRecipient : public virtual RefBase {
    public:
        virtual void binderDied(const wp<IBinder>& who) = 0;
    };

    /// The interface of this very object when it lives in this process and implements `descriptor`.
    virtual sp<IInterface> queryLocalInterface(const String16& descriptor);
    virtual const String16& getInterfaceDescriptor() const = 0;

    virtual bool isBinderAlive() const = 0;
    virtual status_t pingBinder() = 0;
    /// Only synchronous calls exist (flags 0): a non-zero flag is refused with BAD_VALUE.
    virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags = 0) = 0;

    /// Asks for `recipient`'s binderDied when the object's process dies. The recipient is held weakly:
    /// its owner keeps it alive. Local objects never die apart from this process: INVALID_OPERATION.
    virtual status_t linkToDeath(const sp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0) = 0;
    virtual status_t unlinkToDeath(const wp<DeathRecipient>& recipient, void* cookie = nullptr, uint32_t flags = 0,
                                   wp<DeathRecipient>* outRecipient = nullptr) = 0;

    virtual BBinder* localBinder();
    virtual BpBinder* remoteBinder();

protected:
    ~IBinder() override;
};

}  // namespace android
