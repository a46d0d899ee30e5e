/*
 * Checks Parcel inside one process, with no peer involved. writeAll and readAll form a pair that
 * must agree on order and types: the tests write one parcel, then read it whole, cut short or from
 * a moved position. The last test calls a local TestService directly, without a socket.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TestService.h"
#include "binder/Parcel.h"

namespace android {
namespace {

/// Writes one of each value; `readAll` reads them back and says whether every read succeeded.
void writeAll(Parcel& p, const sp<IBinder>& binder) {
    p.writeInterfaceToken(String16("com.karvel.IKov"));
    p.writeInt32(-7);
    // Five bytes end off a four-byte boundary, so the values after them match only if writing and
    // reading skip the same padding.
    p.write("abcde", 5);
    // The three escaped bytes are U+20AC in UTF-8; readAll compares with the UTF-16 form, which
    // covers the conversion as well.
    p.writeString16(
        String16("\xE2\x82\xAC"
                 "x"));
    p.writeStrongBinder(nullptr);
    p.writeStrongBinder(binder);
    p.writeInt32(42);
}

bool readAll(const Parcel& p, const sp<IBinder>& binder) {
    int32_t number = 0;
    char raw[5];
    String16 text;
    sp<IBinder> none;
    sp<IBinder> object;
    // The chain stops at the first read that fails, and the final dataAvail() test also demands
    // that nothing is left over.
    return p.enforceInterface(String16("com.karvel.IKov")) && p.readInt32(&number) == NO_ERROR && number == -7 &&
           p.read(raw, sizeof(raw)) == NO_ERROR && memcmp(raw, "abcde", 5) == 0 && p.readString16(&text) == NO_ERROR &&
           text == String16(u"\u20ACx") && p.readStrongBinder(&none) == NO_ERROR && none == nullptr &&
           p.readStrongBinder(&object) == NO_ERROR && object == binder && p.readInt32() == 42 && p.dataAvail() == 0;
}

TEST(ParcelTest, ValuesComeBackInOrderAlignedToFourBytes) {
    const sp<IBinder> binder = sp<TestService>::make();
    Parcel p;
    writeAll(p, binder);
    EXPECT_EQ(p.dataSize() % 4, 0u);
    p.setDataPosition(0);
    EXPECT_TRUE(readAll(p, binder));
    EXPECT_FALSE(p.enforceInterface(String16("com.karvel.IKov")));  // nothing left
}

TEST(ParcelTest, WriteAfterMovingBackOverwritesInPlace) {
    Parcel p;
    p.writeInt32(1);
    p.writeInt32(2);
    p.setDataPosition(0);
    p.writeInt32(3);
    EXPECT_EQ(p.dataSize(), 8u);
    p.setDataPosition(0);
    EXPECT_EQ(p.readInt32(), 3);
    EXPECT_EQ(p.readInt32(), 2);
}

TEST(ParcelTest, EveryCutOfAParcelGivesAnErrorAndNoReadPastItsEnd) {
    const sp<IBinder> binder = sp<TestService>::make();
    Parcel whole;
    writeAll(whole, binder);
    // Covers each proper prefix, from no bytes up to one byte less than the whole.
    for (size_t cut = 0; cut < whole.dataSize(); ++cut) {
        // A heap copy of exactly `cut` bytes, so that ASan sees any read beyond it.
        std::vector<uint8_t> bytes(whole.data(), whole.data() + cut);
        Parcel p;
        p.setData(bytes.data(), bytes.size());
        EXPECT_FALSE(readAll(p, binder)) << "cut at " << cut;
        EXPECT_LE(p.dataPosition(), cut);
    }
}

TEST(ParcelTest, ReadsOfWrongOrOversizedValuesFailWithoutMoving) {
    Parcel p;
    p.writeInt32(0x7FFFFFFF);  // a string length far beyond the data
    p.writeInt32(0x11111111);
    p.setDataPosition(0);
    String16 text;
    EXPECT_NE(p.readString16(&text), NO_ERROR);
    EXPECT_EQ(p.dataPosition(), 0u);
    sp<IBinder> binder;
    EXPECT_NE(p.readStrongBinder(&binder), NO_ERROR);  // not a binder
    EXPECT_EQ(p.dataPosition(), 0u);
    // Rounding SIZE_MAX up to a multiple of four wraps to 0, so a bounds check made on the rounded
    // size would let it pass.
    EXPECT_EQ(p.readInplace(SIZE_MAX), nullptr);
    EXPECT_EQ(p.readInplace(9), nullptr);
    EXPECT_NE(p.readInplace(8), nullptr);
    p.setDataPosition(1000);
    EXPECT_EQ(p.readInt32(), 0);
    // Unsigned, 8 bytes of data minus position 1000 would be a huge number; the answer must be 0.
    EXPECT_EQ(p.dataAvail(), 0u);

    Parcel empty;  // no bytes, and zero of them are there to read
    EXPECT_EQ(empty.write(nullptr, 0), NO_ERROR);
    EXPECT_NE(empty.readInplace(0), nullptr);
    EXPECT_EQ(empty.readInplace(1), nullptr);
}

TEST(ParcelTest, LocalBinderAnswersPingInterfaceQueryAndUnknownCodes) {
    const sp<IBinder> binder = sp<TestService>::make();
    Parcel data;
    Parcel reply;
    EXPECT_EQ(binder->transact(IBinder::PING_TRANSACTION, data, &reply), NO_ERROR);
    EXPECT_EQ(binder->transact(IBinder::INTERFACE_TRANSACTION, data, &reply), NO_ERROR);
    EXPECT_EQ(reply.readString16(), ITest::descriptor);
    EXPECT_EQ(binder->transact(5000, data, &reply), UNKNOWN_TRANSACTION);
    EXPECT_EQ(binder->linkToDeath(sp<TestService>::make()), INVALID_OPERATION);
    // For a local object asInterface must return the object itself. The casts go down to
    // TestService and up to ITest, because the two bases may lie at different addresses.
    EXPECT_EQ(ITest::asInterface(binder).get(), static_cast<ITest*>(static_cast<TestService*>(binder.get())));
}

}  // namespace
}  // namespace android
