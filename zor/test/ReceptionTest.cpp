#include <gtest/gtest.h>

#include <mavlink.h>

#include <thread>
#include <vector>

#include "links/DataReceiver.h"
#include "links/LinkBase.h"
#include "links/MsgQueue.h"

namespace zor {
namespace {

std::vector<uint8_t> heartbeat(uint8_t seqSystem) {
    mavlink_message_t msg;
    mavlink_msg_heartbeat_pack(seqSystem, 1, &msg, MAV_TYPE_GCS, MAV_AUTOPILOT_INVALID, 0, 0, 0);
    std::vector<uint8_t> bytes(MAVLINK_MAX_PACKET_LEN);
    bytes.resize(mavlink_msg_to_send_buffer(bytes.data(), &msg));
    return bytes;
}

TEST(MsgQueueTest, HoldsOneLessThanItsSlotsAndHandsBackWhatDoesNotFit) {
    FrameQueue queue(512);
    for (int i = 0; i < 511; ++i) {
        auto frame = std::make_unique<mavlink_message_t>();
        ASSERT_EQ(queue.enqueue(frame), 0) << i;
    }
    auto extra = std::make_unique<mavlink_message_t>();
    EXPECT_NE(queue.enqueue(extra), 0);
    EXPECT_NE(extra, nullptr);  // still the caller's, to drop
    EXPECT_EQ(queue.size(), 511u);
    Frame out;
    EXPECT_EQ(queue.dequeue(out), 0);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(queue.size(), 510u);
}

TEST(MsgQueueTest, PostWakesAWaitingConsumerOnAnEmptyQueue) {
    FrameQueue queue(4);
    int result = 0;
    std::thread consumer([&] {
        Frame out;
        result = queue.dequeue(out);
    });
    queue.post();
    consumer.join();
    EXPECT_NE(result, 0);
}

/// A link whose transport refuses every send, so that what is written stays in its write buffer.
class DeadLink : public LinkBase {
public:
    DeadLink() { init(); }
    ~DeadLink() override { stop(); }

protected:
    int writeBytes(const char* /*buf*/, unsigned /*len*/) override { return -1; }
};

TEST(LinkTest, AFrameThatDoesNotFitIsDroppedWithAnError) {
    DeadLink link;
    const std::vector<char> huge(1 << 20, 'x');
    EXPECT_NE(link.write(huge.data(), static_cast<unsigned>(huge.size())), 0);

    const std::vector<char> frame(280, 'x');
    int queued = 0;
    while (queued < 100 && link.write(frame.data(), static_cast<unsigned>(frame.size())) == 0) {
        ++queued;
    }
    EXPECT_GT(queued, 0);
    EXPECT_LT(queued, 100) << "a full write buffer took every frame";
    EXPECT_EQ(link.write(nullptr, 1), -2);
}

class ReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        receiver = DataReceiver::initialize();
        ASSERT_NE(receiver, nullptr);
        receiver->setMsgQueue(&queue);
    }
    void TearDown() override { DataReceiver::deinitialize(); }

    uint8_t takeSystem() {
        Frame out;
        EXPECT_EQ(queue.dequeue(out), 0);
        return out ? out->sysid : 0;
    }

    FrameQueue queue{16};
    DataReceiver* receiver = nullptr;
};

TEST_F(ReceiverTest, AFrameSplitOverTwoRegionsIsQueuedOnceAfterTheSecond) {
    const auto bytes = heartbeat(7);
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    receiver->parseMavlinkMsg(text, 5);
    EXPECT_TRUE(queue.is_empty());
    receiver->parseMavlinkMsg(text + 5, static_cast<unsigned>(bytes.size() - 5));
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(takeSystem(), 7);
}

TEST_F(ReceiverTest, FramesOfOneRegionAreQueuedInOrderAndNoiseIsDropped) {
    std::vector<uint8_t> region = {0x00, 0x13, 0x37};
    for (const int sys : {3, 4}) {
        const auto bytes = heartbeat(static_cast<uint8_t>(sys));
        region.insert(region.end(), bytes.begin(), bytes.end());
    }
    auto damaged = heartbeat(5);
    damaged.back() ^= 0xff;  // bad checksum
    region.insert(region.end(), damaged.begin(), damaged.end());
    receiver->parseMavlinkMsg(reinterpret_cast<const char*>(region.data()), static_cast<unsigned>(region.size()));
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(takeSystem(), 3);
    EXPECT_EQ(takeSystem(), 4);
}

}  // namespace
}  // namespace zor
