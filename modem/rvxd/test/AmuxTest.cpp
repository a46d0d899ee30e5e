#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "src/Amux.h"

namespace rvxd {
namespace {

using namespace std::chrono_literals;

// A device that records what the multiplexer writes; reads never deliver (the test feeds bytes itself).
struct FakeDevice {
    static inline std::mutex mutex;
    static inline std::condition_variable cv;
    static inline std::vector<std::vector<uint8_t>> writes;

    static int open(const char*) { return 3; }
    static int close(int) { return 0; }
    static int write(int, const uint8_t* data, int len, int) {
        std::lock_guard lock(mutex);
        writes.emplace_back(data, data + len);
        cv.notify_all();
        return len;
    }
    static int read(int, uint8_t*, int, int timeout) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        return 0;
    }
    static int config(int, int, int, int, int) { return 0; }

    static std::vector<std::vector<uint8_t>> waitWrites(size_t count) {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, 10s, [&] { return writes.size() >= count; });
        return writes;
    }
};

class AmuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakeDevice::writes.clear();
        amux.registerDevice({FakeDevice::open, FakeDevice::close, FakeDevice::write, FakeDevice::read,
                             FakeDevice::config, 3100, nullptr});
        ASSERT_EQ(amux.initex("/dev/TTYRVX05"), 0);
    }
    void TearDown() override { amux.exit(); }

    /// A frame as the far end sends it (advanced option).
    void receive(uint8_t address, uint8_t control, std::vector<uint8_t> info = {}) {
        const auto frame = amux_build_frame(true, address, control, info);
        amux.deliverDeviceBytes(frame.data(), frame.size());
    }

    Amux amux{1};
};

TEST(AmuxFrame, CheckSequenceOfTheStandardsExample) {
    // Address 0x07, control 0x3F (SABM with P on DLC 1): the FCS the standard's example gives.
    const uint8_t covered[] = {0x07, 0x3F};
    EXPECT_EQ(amux_fcs(covered), 0x89);
    EXPECT_TRUE(amux_fcs_ok(covered, 0x89));
    EXPECT_FALSE(amux_fcs_ok(covered, 0x88));
}

TEST(AmuxFrame, AdvancedFramesEscapeFlagAndEscapeBytes) {
    const uint8_t info[] = {0x7E, 0x7D, 0x01};
    const auto frame = amux_build_frame(true, 0x0B, 0xEF, info);
    const std::vector<uint8_t> head = {0x7E, 0x0B, 0xEF, 0x7D, 0x5E, 0x7D, 0x5D, 0x01};
    ASSERT_GE(frame.size(), head.size() + 2);
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + static_cast<long>(head.size())), head);
    EXPECT_EQ(frame.back(), 0x7E);
}

TEST_F(AmuxTest, PassThroughCutsLongWritesAndKeepsTheBytes) {
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i);
    }
    ASSERT_EQ(amux.write(0, 0, data.data(), data.size()), 0);
    std::vector<uint8_t> joined;
    for (size_t n = 1; joined.size() < data.size() && n < 10; ++n) {
        joined.clear();
        for (const auto& w : FakeDevice::waitWrites(n)) {
            joined.insert(joined.end(), w.begin(), w.end());
        }
    }
    EXPECT_EQ(joined, data);
}

TEST_F(AmuxTest, PassThroughRefusesLinkControlsThatNeedTheMultiplexer) {
    const uint8_t arg = 1;
    EXPECT_EQ(amux.linkControl(0, AMUX_EXIT_TO_SERIAL, &arg), -1);
    EXPECT_EQ(amux.linkControl(0, 0, &arg), -1);
    EXPECT_EQ(amux.linkControl(0, 1, &arg), -1);
}

TEST_F(AmuxTest, SmallDeviceReadsMergeAndTooSmallABufferKeepsTheNode) {
    const std::vector<uint8_t> chunk(50, 0xAB);
    for (int i = 0; i < 3; ++i) {
        amux.deliverDeviceBytes(chunk.data(), chunk.size());
    }
    uint8_t dlc = 9;
    std::vector<uint8_t> buf(3100);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), 10, 100), -2);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), buf.size(), 100), 100);
    EXPECT_EQ(dlc, 0);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), buf.size(), 100), 50);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), buf.size(), 20), -1);
}

TEST_F(AmuxTest, MultiplexerAnswersAsTheRespondingStation) {
    amux.enterMultiplexerMode(true);
    receive(0x0B, 0x3F);  // SABM, DLC 2, never negotiated
    auto writes = FakeDevice::waitWrites(1);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], amux_build_frame(true, 0x0B, 0x1F, {}));  // DM with F

    receive(0x03, 0xEF, {0x83, 0x11, 0x02, 0x00, 0x07, 30, 0xFE, 0x17, 0, 0});  // PN command for DLC 2
    receive(0x0B, 0x3F);
    writes = FakeDevice::waitWrites(3);
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[2], amux_build_frame(true, 0x0B, 0x73, {}));  // UA with F
    uint8_t dlc = 0;
    std::vector<uint8_t> buf(3100);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), buf.size(), 1000), -4);
    EXPECT_EQ(dlc, 2);

    receive(0x03, 0xEF, {0x53, 0x01});  // an unknown type
    writes = FakeDevice::waitWrites(4);
    ASSERT_EQ(writes.size(), 4u);
    const uint8_t nsc[] = {0x11, 0x03, 0x53};
    EXPECT_EQ(writes[3], amux_build_frame(true, 0x03, 0xEF, nsc));
}

TEST_F(AmuxTest, BasicOptionFramesCarryTheirLengthAndDataReachTheDlc) {
    amux.enterMultiplexerMode(false);
    auto basic = [this](uint8_t address, uint8_t control, std::vector<uint8_t> info) {
        const auto frame = amux_build_frame(false, address, control, info);
        amux.deliverDeviceBytes(frame.data(), frame.size());
    };
    basic(0x03, 0xEF, {0x83, 0x11, 0x03, 0x00, 0x07, 30, 0xFE, 0x17, 0, 0});  // PN for DLC 3
    basic(0x0F, 0x3F, {});                                                    // SABM DLC 3
    const auto writes = FakeDevice::waitWrites(2);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1], amux_build_frame(false, 0x0F, 0x73, {}));
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0xF9, 0x0F, 0x73, 0x01, writes[1][4], 0xF9}));
    const std::vector<uint8_t> payload(200, 0xF9);  // two length octets, and flag bytes as data
    basic(0x0D, 0xEF, payload);
    uint8_t dlc = 0;
    std::vector<uint8_t> buf(3100);
    EXPECT_EQ(amux.read(0, &dlc, buf.data(), buf.size(), 1000), -4);
    int got = 0;
    while (got < 200) {
        const int n = amux.read(0, &dlc, buf.data(), buf.size(), 1000);
        ASSERT_GT(n, 0);
        EXPECT_EQ(dlc, 3);
        got += n;
    }
    EXPECT_EQ(got, 200);
}

TEST_F(AmuxTest, BasicOptionWakeUpIsAnswered) {
    amux.enterMultiplexerMode(false);
    const uint8_t wake[] = {0xF9, 0xF9, 0xF9, 0xF9};
    amux.deliverDeviceBytes(wake, sizeof(wake));
    const auto writes = FakeDevice::waitWrites(1);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], std::vector<uint8_t>(wake, wake + 4));
}

TEST_F(AmuxTest, FramesNamingAMissingDlcAreDropped) {
    amux.enterMultiplexerMode(true);
    receive(63 * 4 + 3, 0x3F);  // SABM for DLC 63
    receive(0x03, 0xEF, {0x83, 0x11, 63, 0x00, 0x07, 30, 0xFE, 0x17, 0, 0});
    receive(0x03, 0xEF, {0xE3, 0x05, 63 * 4 + 3, 0x8D});  // MSC naming DLC 63
    receive(0x03, 0xEF, {0x23, 0x01});                    // a test command, to see the others passed
    const auto writes = FakeDevice::waitWrites(1);
    ASSERT_EQ(writes.size(), 1u);
    const uint8_t test[] = {0x21, 0x01};
    EXPECT_EQ(writes[0], amux_build_frame(true, 0x03, 0xEF, test));
}

TEST_F(AmuxTest, ModemStatusWaitsForTheFarEndsResponse) {
    amux.enterMultiplexerMode(true);
    receive(0x03, 0xEF, {0x83, 0x11, 0x01, 0x00, 0x07, 30, 0xFE, 0x17, 0, 0});  // PN for DLC 1
    receive(0x07, 0x3F);                                                        // SABM: DLC 1 connected
    FakeDevice::waitWrites(2);
    std::thread farEnd([this] {
        // Answer the MSC command once it is on the device.
        FakeDevice::waitWrites(3);
        receive(0x01, 0xEF, {0xE1, 0x05, 0x07, 0x09});
    });
    const uint8_t signals = 0x08;
    EXPECT_EQ(amux.linkControl(1, 1, &signals), 0);
    farEnd.join();
    const auto writes = FakeDevice::waitWrites(3);
    const uint8_t msc[] = {0xE3, 0x05, 0x07, 0x09};
    EXPECT_EQ(writes[2], amux_build_frame(true, 0x03, 0xEF, msc));
}

TEST_F(AmuxTest, ModemStatusWithoutResponseIsSentAgainThenFails) {
    amux.enterMultiplexerMode(true);
    receive(0x03, 0xEF, {0x83, 0x11, 0x01, 0x00, 0x07, 30, 0xFE, 0x17, 0, 0});
    receive(0x07, 0x3F);
    FakeDevice::waitWrites(2);
    const uint8_t signals = 0x08;
    EXPECT_EQ(amux.linkControl(1, 1, &signals), -1);
    EXPECT_EQ(FakeDevice::waitWrites(6).size(), 6u);  // PN answer, UA, then four tries
}

}  // namespace
}  // namespace rvxd
