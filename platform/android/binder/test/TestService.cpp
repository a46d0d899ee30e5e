/*
 * Implements both ends of the test interface: BpTest packs arguments into a parcel and sends it,
 * and TestService::onTransact unpacks it, calls the method and writes the reply. Both sides must
 * keep the same order of token, values and results. State that the tests wait for is updated
 * through changed().
 */
#include "TestService.h"

#include <unistd.h>

#include "binder/IPCThreadState.h"

namespace android {

IMPLEMENT_META_INTERFACE(Test, "kovlink.test.ITest")

status_t BpTest::echo(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    Parcel data;
    Parcel reply;
    data.writeInterfaceToken(descriptor);
    data.writeInt32(static_cast<int32_t>(in.size()));
    data.write(in.data(), in.size());
    if (const status_t status = remote()->transact(ECHO, data, &reply); status != NO_ERROR) {
        return status;
    }
    const int32_t n = reply.readInt32();
    const void* bytes = reply.readInplace(static_cast<size_t>(n));
    // A negative length turns into a huge size_t in the call above, which cannot fit in the reply;
    // the sign test refuses it in any case.
    if (n < 0 || bytes == nullptr) {
        return BAD_VALUE;
    }
    // `bytes` points into `reply`, which ends with this function, so the data has to be copied out
    // here.
    out->assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    return NO_ERROR;
}

int32_t BpTest::bounce(const sp<ITest>& other, int32_t depth) {
    Parcel data;
    Parcel reply;
    data.writeInterfaceToken(descriptor);
    data.writeStrongBinder(IInterface::asBinder(other));
    data.writeInt32(depth);
    const status_t status = remote()->transact(BOUNCE, data, &reply);
    // One int32_t carries both outcomes: results are zero or more, while a negative value is an
    // error status.
    return status == NO_ERROR ? reply.readInt32() : status;
}

status_t TestService::echo(const std::vector<uint8_t>& in, std::vector<uint8_t>* out) {
    *out = in;
    return NO_ERROR;
}

int32_t TestService::bounce(const sp<ITest>& other, int32_t depth) {
    // Recorded before the nested call, so the entries stand in the order in which the calls
    // arrived, outermost first.
    changed([&] {
        bounceThreads.push_back(gettid());
        bounceCallers.push_back(IPCThreadState::self()->getCallingPid());
    });
    if (depth == 0) {
        return 0;
    }
    // Hand ourselves over, so the other side bounces back to us.
    const int32_t result = other->bounce(sp<ITest>(this), depth - 1);
    // An error from deeper down passes through unchanged; adding one would turn it into a
    // different status.
    return result < 0 ? result : result + 1;
}

void TestService::binderDied(const wp<IBinder>& /*who*/) {
    changed([&] { ++deaths; });
}

status_t TestService::onTransact(uint32_t code, const Parcel& data, Parcel* reply, uint32_t flags) {
    // Relies on the codes from ECHO to FAIL_DEAD being contiguous; a code added outside that range
    // would go to the base class. Ping and the interface query carry no token, so they must branch
    // off before the token check.
    if (code < ECHO || code > FAIL_DEAD) {
        return BBinder::onTransact(code, data, reply, flags);
    }
    if (!data.enforceInterface(descriptor)) {
        return PERMISSION_DENIED;
    }
    switch (code) {
        case ECHO: {
            // Starting at -1 lets a missing length be refused like a negative one, where 0 would
            // look like an empty payload.
            int32_t n = -1;
            data.readInt32(&n);
            const void* bytes = n >= 0 ? data.readInplace(static_cast<size_t>(n)) : nullptr;
            if (bytes == nullptr) {
                return BAD_VALUE;
            }
            reply->writeInt32(n);
            return reply->write(bytes, static_cast<size_t>(n));
        }
        case CALLING_PID:
            return reply->writeInt32(IPCThreadState::self()->getCallingPid());
        case BOUNCE: {
            sp<IBinder> other;
            int32_t depth = 0;
            // A null object is accepted at depth 0 only, because bounce() then returns before
            // using it.
            if (data.readStrongBinder(&other) != NO_ERROR || data.readInt32(&depth) != NO_ERROR || depth < 0 ||
                (depth > 0 && other == nullptr)) {
                return BAD_VALUE;
            }
            return reply->writeInt32(bounce(interface_cast<ITest>(other), depth));
        }
        case BLOCK: {
            sp<IBinder> notified;
            if (data.readStrongBinder(&notified) != NO_ERROR || notified == nullptr) {
                return BAD_VALUE;
            }
            Parcel note;
            Parcel ignored;
            note.writeInterfaceToken(descriptor);
            notified->transact(NOTIFY, note, &ignored);
            // The lock is taken after the outgoing call, so that call never runs with mLock held.
            std::unique_lock lock(mLock);
            mChanged.wait(lock, [] { return false; });  // until this process is killed
            return NO_ERROR;
        }
        case WATCH: {
            sp<IBinder> binder;
            if (data.readStrongBinder(&binder) != NO_ERROR || binder == nullptr) {
                return BAD_VALUE;
            }
            // The link is made before the object shows up in `watched`, so a test that sees the
            // entry can kill the peer and count on the notice.
            const status_t status = binder->linkToDeath(sp<IBinder::DeathRecipient>(this));
            changed([&] { watched.push_back(binder); });
            return reply->writeInt32(status);
        }
        case NOTIFY:
            changed([&] { ++notifies; });
            return NO_ERROR;
        case FAIL_DEAD:
            return DEAD_OBJECT;
    }
    return UNKNOWN_TRANSACTION;
}

}  // namespace android
