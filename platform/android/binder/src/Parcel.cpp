/*
 * Packs values into a byte buffer and reads them back in the same order. Reads and writes share
 * one position, which grow and take move in steps of 4 bytes, so a parcel just written must be
 * rewound before it is read. A binder travels as a fixed record of pid and node, while mObjects
 * holds a strong reference to each one written.
 */
#include "binder/Parcel.h"

#include <unistd.h>

#include <cstring>

#include "binder/Binder.h"
#include "binder/BpBinder.h"
#include "binder/ProcessState.h"

namespace android {

namespace {

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
constexpr size_t pad4(size_t len) {
    return (len + 3) & ~size_t{3};
}

// Far beyond what a transaction may carry; keeps the arithmetic on positions clear of overflow.
constexpr size_t kMaxParcelSize = size_t{1} << 30;

// A strong binder in a parcel: the owning process and the object's address there.
struct FlatBinder {
    uint32_t kind;
    int32_t pid;
    uint64_t node;
};
// The record is copied as raw bytes between processes, so 4 + 4 + 8 must leave no gaps.
static_assert(sizeof(FlatBinder) == 16);
enum : uint32_t { kFlatNull = 0, kFlatBinder = 0x62'6E'64'72 };  // "bndr"

}  // namespace

status_t Parcel::setData(const uint8_t* buffer, size_t len) {
    if (buffer == nullptr && len > 0) {
        return BAD_VALUE;
    }
    mData.assign(buffer, buffer + len);
    // Binder records in the copied bytes stay readable, as reading uses the bytes alone, but this
    // parcel holds no references for them.
    mObjects.clear();
    mPos = 0;
    return NO_ERROR;
}

void Parcel::freeData() {
    mData.clear();
    mObjects.clear();
    mPos = 0;
}

uint8_t* Parcel::grow(size_t len) {
    // A write goes to the position: it follows the data, unless it was moved back to overwrite a value.
    if (len > kMaxParcelSize || mPos > kMaxParcelSize) {
        return nullptr;
    }
    const size_t padded = pad4(len);
    // Only a write past the end enlarges the buffer; one in the middle keeps what follows. At
    // position 4, a write of 6 bytes takes 8 and needs a size of 12. The returned pointer is good
    // only until the buffer next changes.
    if (mPos + padded > mData.size()) {
        mData.resize(mPos + padded);
    }
    uint8_t* out = mData.data() + mPos;
    // When an older value is overwritten, its bytes would otherwise remain in the padding.
    if (padded > len) {
        memset(out + len, 0, padded - len);
    }
    mPos += padded;
    return out;
}

const uint8_t* Parcel::take(size_t len) const {
    const size_t avail = dataAvail();
    // The plain length is tested first because pad4 wraps to a small number near the top of
    // size_t. With 6 bytes left, a read of 5 fails, since it needs 8. A refused read leaves the
    // position alone.
    if (len > avail || pad4(len) > avail) {
        return nullptr;
    }
    static constexpr uint8_t kNothing = 0;  // where zero bytes of an empty parcel lie
    // Null means failure to the callers, and an empty vector's data() may be null, so a read of
    // zero bytes needs another address.
    const uint8_t* in = mData.empty() ? &kNothing : mData.data() + mPos;
    mPos += pad4(len);
    return in;
}

status_t Parcel::writeInt32(int32_t value) {
    return write(&value, sizeof(value));
}

status_t Parcel::write(const void* data, size_t len) {
    if (len == 0) {
        return NO_ERROR;
    }
    if (data == nullptr) {
        return BAD_VALUE;
    }
    uint8_t* out = grow(len);
    if (out == nullptr) {
        return NO_MEMORY;
    }
    memcpy(out, data, len);
    return NO_ERROR;
}

status_t Parcel::writeString16(const String16& text) {
    // Length in code units, then the units and a terminating zero.
    if (text.size() > INT32_MAX / 2 - 1) {
        return BAD_VALUE;
    }
    // "ab" becomes the count 2, then 6 bytes with the terminator, padded to 8: 12 bytes in all.
    status_t status = writeInt32(static_cast<int32_t>(text.size()));
    if (status == NO_ERROR) {
        status = write(text.c_str(), (text.size() + 1) * sizeof(char16_t));
    }
    return status;
}

status_t Parcel::writeInterfaceToken(const String16& interface) {
    return writeString16(interface);
}

status_t Parcel::writeStrongBinder(const sp<IBinder>& binder) {
    FlatBinder flat{kFlatNull, 0, 0};
    if (binder != nullptr) {
        if (BBinder* local = binder->localBinder()) {
            flat = {kFlatBinder, getpid(), ProcessState::self()->exportNode(local)};
        } else {
            const BpBinder* remote = binder->remoteBinder();
            // A proxy is passed on under its owner's pid and node, so the receiver talks to the
            // owner directly and not through this process.
            flat = {kFlatBinder, remote->ownerPid(), remote->mNode};
        }
        // Keeps the object alive until the parcel is sent, when keepForPeer goes through this list
        // to record the receiver as a holder.
        mObjects.push_back(binder);
    }
    return write(&flat, sizeof(flat));
}

bool Parcel::enforceInterface(const String16& interface) const {
    String16 token;
    // Reads from the current position, so this must come before the arguments; a token that was
    // read is consumed even if it differs.
    return readString16(&token) == NO_ERROR && token == interface;
}

status_t Parcel::readInt32(int32_t* value) const {
    return read(value, sizeof(*value));
}

// A failed read and a stored 0 look the same here; use the other overload where that matters.
int32_t Parcel::readInt32() const {
    int32_t value = 0;
    return readInt32(&value) == NO_ERROR ? value : 0;
}

status_t Parcel::read(void* out, size_t len) const {
    const uint8_t* in = take(len);
    if (in == nullptr) {
        return NOT_ENOUGH_DATA;
    }
    if (len > 0) {
        memcpy(out, in, len);
    }
    return NO_ERROR;
}

// The pointer leads into the parcel's own buffer and dies with the next change to it.
const void* Parcel::readInplace(size_t len) const {
    return take(len);
}

status_t Parcel::readString16(String16* text) const {
    const size_t start = mPos;
    int32_t units = 0;
    status_t status = readInt32(&units);
    // Equality is refused too, to leave room for the terminator: with 4 bytes left, a count of 2
    // would need 6.
    if (status == NO_ERROR && (units < 0 || static_cast<size_t>(units) >= dataAvail() / sizeof(char16_t))) {
        status = units == -1 ? UNEXPECTED_NULL : BAD_VALUE;  // -1 writes a null string
    }
    if (status != NO_ERROR) {
        mPos = start;
        return status;
    }
    const size_t count = static_cast<size_t>(units);
    const void* in = take((count + 1) * sizeof(char16_t));
    // Padding can still be short: a count of 2 with exactly 6 bytes left passes the check above,
    // but take wants 8.
    if (in == nullptr) {
        mPos = start;
        return NOT_ENOUGH_DATA;
    }
    std::u16string units16(count, u'\0');
    memcpy(units16.data(), in, count * sizeof(char16_t));
    *text = String16(units16.data(), count);
    return NO_ERROR;
}

String16 Parcel::readString16() const {
    String16 text;
    readString16(&text);
    return text;
}

status_t Parcel::readStrongBinder(sp<IBinder>* binder) const {
    const size_t start = mPos;
    FlatBinder flat{};
    status_t status = read(&flat, sizeof(flat));
    if (status == NO_ERROR) {
        if (flat.kind == kFlatNull) {
            binder->clear();
            return NO_ERROR;
        }
        // A record with our own pid yields the local object itself, so its calls need no
        // connection; any other pid yields the proxy shared for that pid and node.
        if (flat.kind == kFlatBinder && flat.pid > 0) {
            sp<ProcessState> ps = ProcessState::self();
            *binder = flat.pid == getpid() ? sp<IBinder>(ps->lookupNode(flat.node)) : ps->proxyFor(flat.pid, flat.node);
            // An object of ours that is gone, or never was, names nothing.
            return *binder != nullptr ? NO_ERROR : BAD_VALUE;
        }
        status = BAD_TYPE;
    }
    // A short record or one of unknown kind is left unread.
    mPos = start;
    return status;
}

sp<IBinder> Parcel::readStrongBinder() const {
    sp<IBinder> binder;
    readStrongBinder(&binder);
    return binder;
}

}  // namespace android
