#pragma once
// Parcel: the data of one transaction or reply, written and read in the same order by both sides.
//
// Values are 4-byte aligned: int32, raw bytes padded to a multiple of 4, UTF-16 strings, interface
// tokens and strong binders. Every read is checked against the data that is there: a short or
// malformed parcel gives an error status (or an empty value) and never reads past its end.
// Reads do not change the data, only the read position, so they work on a const Parcel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "binder/IBinder.h"

namespace android {

class Parcel {
public:
    Parcel() = default;
    Parcel(const Parcel&) = delete;
    Parcel& operator=(const Parcel&) = delete;

    const uint8_t* data() const { return mData.data(); }
    size_t dataSize() const { return mData.size(); }
    /// Bytes left to read from the current position.
    size_t dataAvail() const { return mPos < mData.size() ? mData.size() - mPos : 0; }
    size_t dataPosition() const { return mPos; }
    void setDataPosition(size_t pos) const { mPos = pos; }
    /// Replaces the content by a copy of `len` raw bytes, read from the start.
    status_t setData(const uint8_t* buffer, size_t len);
    void freeData();

    status_t writeInterfaceToken(const String16& interface);
    status_t writeInt32(int32_t value);
    /// Writes `len` bytes, padded with zeros to a multiple of 4.
    status_t write(const void* data, size_t len);
    status_t writeString16(const String16& text);
    status_t writeStrongBinder(const sp<IBinder>& binder);

    /// True when the next value is the token of `interface`.
    bool enforceInterface(const String16& interface) const;
    status_t readInt32(int32_t* value) const;
    /// The next int32, or 0 when there is none.
    int32_t readInt32() const;
    /// Copies the next `len` bytes (and skips their padding).
    status_t read(void* out, size_t len) const;
    /// The next `len` bytes where they lie, or null when fewer are left.
    const void* readInplace(size_t len) const;
    status_t readString16(String16* text) const;
    String16 readString16() const;
    status_t readStrongBinder(sp<IBinder>* binder) const;
    sp<IBinder> readStrongBinder() const;

private:
    friend class IPCThreadState;

    uint8_t* grow(size_t len);
    const uint8_t* take(size_t len) const;

    std::vector<uint8_t> mData;
    mutable size_t mPos = 0;
    // The objects of this process written into the parcel: kept alive until it is sent, and handed to
    // the receiving process's keeping when it is.
    std::vector<sp<IBinder>> mObjects;
};

}  // namespace android
