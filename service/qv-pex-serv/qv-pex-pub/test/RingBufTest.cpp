#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "qv_pex_pub/ring_buf.h"

namespace {

std::vector<uint8_t> counting(int n, uint8_t from = 0) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    std::iota(v.begin(), v.end(), from);
    return v;
}

class RingBufTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(initializeRingBuf(&ring, 10), 0); }
    void TearDown() override { EXPECT_EQ(destroyRingBuf(&ring), 0); }

    void put(int n, uint8_t from = 0) {
        const auto data = counting(n, from);
        ASSERT_EQ(writeRingBuf(&ring, data.data(), n), n);
    }
    std::vector<uint8_t> take(int n) {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        out.resize(static_cast<size_t>(readRingBuf(&ring, out.data(), n)));
        return out;
    }

    RingBuf ring;
};

TEST_F(RingBufTest, AWriteIsCutToTheFreeSpaceAndAReadClearsFull) {
    put(8);
    const auto more = counting(5, 8);
    EXPECT_EQ(writeRingBuf(&ring, more.data(), 5), 2);
    EXPECT_EQ(isRingBufFull(&ring), 1);
    EXPECT_EQ(getRingBufDataLen(&ring), 10);
    EXPECT_EQ(getRingBufFreeLen(&ring), 0);
    EXPECT_EQ(writeRingBuf(&ring, more.data(), 1), 0);

    EXPECT_EQ(take(3), counting(3));
    EXPECT_EQ(isRingBufFull(&ring), 0);
    EXPECT_EQ(getRingBufDataLen(&ring), 7);
    // What was stored, and only that, comes out in order.
    EXPECT_EQ(take(20), counting(7, 3));
    EXPECT_EQ(isRingBufEmpty(&ring), 1);
    EXPECT_EQ(take(1).size(), 0U);
}

TEST_F(RingBufTest, AWriteWrapsPastTheEndOfTheStorage) {
    put(8);
    take(6);  // read at 6, write at 8
    put(5, 100);
    EXPECT_EQ(ring.write, 3);
    EXPECT_EQ(getRingBufDataLen(&ring), 7);
    EXPECT_EQ(isRingBufFull(&ring), 0);
    EXPECT_EQ(ring.base[8], 100);
    EXPECT_EQ(ring.base[2], 104);
    EXPECT_EQ(take(7), (std::vector<uint8_t>{6, 7, 100, 101, 102, 103, 104}));
    EXPECT_EQ(ring.read, 3);
}

TEST_F(RingBufTest, BadArgumentsAreRefused) {
    uint8_t b[4] = {};
    EXPECT_EQ(writeRingBuf(nullptr, b, 4), -101);
    EXPECT_EQ(writeRingBuf(&ring, nullptr, 4), -101);
    EXPECT_EQ(writeRingBuf(&ring, b, 0), -101);
    EXPECT_EQ(readRingBuf(&ring, nullptr, 4), -101);
    EXPECT_EQ(readRingBuf(&ring, b, 0), -101);
    EXPECT_EQ(getRingBufDataLen(nullptr), -101);
    EXPECT_EQ(getRingBufFreeLen(nullptr), -101);
    EXPECT_EQ(isRingBufEmpty(nullptr), -101);
    EXPECT_EQ(isRingBufFull(nullptr), -101);
    EXPECT_EQ(destroyRingBuf(nullptr), -101);
    RingBuf other;
    EXPECT_EQ(initializeRingBuf(&other, 0), -101);
    EXPECT_EQ(initializeRingBuf(nullptr, 10), -101);
    // A ring without storage (never made, or destroyed) stores nothing.
    EXPECT_EQ(writeRingBuf(&other, b, 4), -101);
}

TEST_F(RingBufTest, AWaitEndsWhenTheBytesOrTheRoomAreThereOrItsTimeIsUp) {
    EXPECT_EQ(waitRingBufData(&ring, 1, 1), 0);
    EXPECT_EQ(waitRingBufFree(&ring, 10, 0), 10);
    put(4);
    EXPECT_EQ(waitRingBufData(&ring, 5, 1), 4);
    std::thread writer([&] { put(3, 4); });
    EXPECT_GE(waitRingBufData(&ring, 7, 20000), 7);
    writer.join();
    std::thread reader([&] { take(5); });
    EXPECT_GE(waitRingBufFree(&ring, 8, 20000), 8);
    reader.join();
    RingBuf none;
    EXPECT_EQ(waitRingBufData(&none, 1, 0), -101);
}

TEST(RingBuf, AProducerAndAConsumerThreadPassEveryByteInOrder) {
    RingBuf ring;
    ASSERT_EQ(initializeRingBuf(&ring, 4096), 0);
    constexpr size_t kTotal = 4 << 20;
    std::thread producer([&] {
        uint8_t chunk[1500];
        size_t sent = 0;
        while (sent < kTotal) {
            const size_t n = std::min(sizeof(chunk), kTotal - sent);
            for (size_t i = 0; i < n; ++i) {
                chunk[i] = static_cast<uint8_t>((sent + i) * 7);
            }
            size_t stored = 0;
            while (stored < n) {
                const int got = writeRingBuf(&ring, chunk + stored, static_cast<int>(n - stored));
                ASSERT_GE(got, 0);
                stored += static_cast<size_t>(got);
                if (got == 0) {
                    waitRingBufFree(&ring, 1, 1000);
                }
            }
            sent += n;
        }
    });
    size_t received = 0;
    size_t mismatches = 0;
    uint8_t buf[1000];
    while (received < kTotal) {
        const int got = readRingBuf(&ring, buf, sizeof(buf));
        ASSERT_GE(got, 0);
        for (int i = 0; i < got; ++i) {
            mismatches += buf[i] != static_cast<uint8_t>((received + static_cast<size_t>(i)) * 7) ? 1 : 0;
        }
        received += static_cast<size_t>(got);
        if (got == 0) {
            waitRingBufData(&ring, 1, 1000);
        }
    }
    producer.join();
    EXPECT_EQ(mismatches, 0U);
    EXPECT_EQ(isRingBufEmpty(&ring), 1);
    destroyRingBuf(&ring);
}

}  // namespace
