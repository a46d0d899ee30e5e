#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/MavlinkFramer.h"

namespace runtime::test {
namespace {

std::string bytesOf(const mavlink_message_t& msg) {
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    uint16_t length = mavlink_msg_to_send_buffer(buffer, &msg);
    return std::string(reinterpret_cast<char*>(buffer), length);
}

std::string heartbeat(uint32_t mode) {
    mavlink_message_t msg;
    mavlink_msg_heartbeat_pack(1, 1, &msg, MAV_TYPE_QUADROTOR, MAV_AUTOPILOT_ARDUPILOTMEGA, 0, mode, 0);
    return bytesOf(msg);
}

// A MAVLink 2 frame of a message the common dialect lacks (an autopilot's own, id 178): its checksum cannot be
// checked here, so it forms no frame.
std::string foreignFrame() {
    std::string frame = {'\xfd', 4, 0, 0, 9, 1, 1, '\xb2', 0, 0, 'a', 'b', 'c', 'd', '\x12', '\x34'};
    return frame;
}

// A signed MAVLink 2 frame: signature bytes travel with it.
std::string signedStatus() {
    mavlink_message_t msg;
    mavlink_msg_system_time_pack(1, 1, &msg, 123456789ULL, 42);
    std::string frame = bytesOf(msg);
    frame[2] = 1;  // incompatibility flag: signed
    // The checksum covers the flags: recompute it over the changed header.
    uint16_t crc =
        crc_calculate(reinterpret_cast<const uint8_t*>(frame.data()) + 1, static_cast<uint16_t>(frame.size() - 3));
    crc_accumulate(mavlink_get_crc_extra(&msg), &crc);
    frame[frame.size() - 2] = static_cast<char>(crc & 0xff);
    frame[frame.size() - 1] = static_cast<char>(crc >> 8);
    return frame + std::string(13, '\x5a');
}

struct Seen {
    uint32_t msgId;
    std::string raw;
};

std::vector<Seen> parseInPieces(const std::string& stream, const std::vector<size_t>& cuts) {
    MavlinkFramer framer;
    std::vector<Seen> seen;
    size_t start = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        if (end > start) {
            framer.parse(stream.data() + start, static_cast<unsigned>(end - start),
                         [&](const mavlink_message_t& frame, const char* raw, unsigned length) {
                             seen.push_back({frame.msgid, std::string(raw, length)});
                         });
        }
        start = end;
    }
    return seen;
}

std::string joined(const std::vector<Seen>& seen) {
    std::string all;
    for (const Seen& s : seen) {
        all += s.raw;
    }
    return all;
}

TEST(MavlinkFramer, FramesInOneRegionAreHandedOverWithExactlyTheirBytes) {
    const std::string a = heartbeat(1);
    const std::string b = heartbeat(2);
    auto seen = parseInPieces(a + b, {});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].raw, a);
    EXPECT_EQ(seen[1].raw, b);
}

TEST(MavlinkFramer, AStreamOfAnyDialectPassesIntactInAnyPieces) {
    const std::string stream =
        "noise" + heartbeat(1) + foreignFrame() + signedStatus() + foreignFrame() + foreignFrame() + heartbeat(2);
    const std::vector<std::vector<size_t>> cutSets = {
        {}, {3, 10, 20, 33, 40}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}};
    for (const auto& cuts : cutSets) {
        auto seen = parseInPieces(stream, cuts);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].msgId, MAVLINK_MSG_ID_HEARTBEAT);
        EXPECT_EQ(seen[1].msgId, MAVLINK_MSG_ID_SYSTEM_TIME);
        EXPECT_EQ(joined(seen), stream);  // byte for byte, in order, the signed frame's signature included
    }
    // Every cut point, one at a time.
    for (size_t cut = 1; cut < stream.size(); ++cut) {
        EXPECT_EQ(joined(parseInPieces(stream, {cut})), stream) << "cut at " << cut;
    }
}

TEST(MavlinkFramer, BytesHeldForTheNextFrameAreBounded) {
    MavlinkFramer framer;
    const std::string junk(10000, '\x01');
    framer.parse(junk.data(), static_cast<unsigned>(junk.size()),
                 [](const mavlink_message_t&, const char*, unsigned) {});
    EXPECT_LE(framer.pending(), MavlinkFramer::MAX_CARRY);
    std::string raw;
    const std::string hb = heartbeat(3);
    framer.parse(hb.data(), static_cast<unsigned>(hb.size()),
                 [&](const mavlink_message_t&, const char* bytes, unsigned length) { raw.assign(bytes, length); });
    ASSERT_GE(raw.size(), hb.size());
    EXPECT_EQ(raw.substr(raw.size() - hb.size()), hb);
}

}  // namespace
}  // namespace runtime::test
