/*
 * Feeds byte streams and datagrams to the framer in varying pieces and compares what it hands
 * over, byte for byte, with what went in. Helpers build frames with the MAVLink library or by
 * hand, and the parse callback collects each recognized frame with its raw bytes. Bytes that form
 * no known frame are held and travel in front of the next recognized one, so in stream mode the
 * collected pieces add up to the input. In datagram mode endDatagram settles what is held: whole
 * frames of another dialect stay, while a datagram with an incomplete rest is dropped and counted.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/MavlinkFramer.h"

namespace runtime::test {
namespace {

// The length is passed explicitly because frames contain zero bytes, which would end a C string
// early.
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
    // Ten header bytes (payload length 4, sequence 9, id b2 00 00 = 178 with the low byte first),
    // four of payload and two of checksum: 16 bytes. They are listed as characters because a
    // string literal would stop at the first zero.
    std::string frame = {'\xfd', 4, 0, 0, 9, 1, 1, '\xb2', 0, 0, 'a', 'b', 'c', 'd', '\x12', '\x34'};
    return frame;
}

// A signed MAVLink 2 frame: signature bytes travel with it.
std::string signedStatus() {
    mavlink_message_t msg;
    mavlink_msg_system_time_pack(1, 1, &msg, 123456789ULL, 42);
    std::string frame = bytesOf(msg);
    // Setting the flag after packing makes the packed checksum stale, hence the new one below. It
    // runs from the byte after the start marker up to the old checksum, thus size - 3, then takes
    // in the message's extra byte and is stored low byte first. The 13 signature bytes lie outside
    // it and are filler; a valid checksum is enough for these tests.
    frame[2] = 1;  // incompatibility flag: signed
    // The checksum covers the flags: recompute it over the changed header.
    uint16_t crc =
        crc_calculate(reinterpret_cast<const uint8_t*>(frame.data()) + 1, static_cast<uint16_t>(frame.size() - 3));
    crc_accumulate(mavlink_get_crc_extra(&msg), &crc);
    frame[frame.size() - 2] = static_cast<char>(crc & 0xff);
    frame[frame.size() - 1] = static_cast<char>(crc >> 8);
    return frame + std::string(13, '\x5a');
}

// The raw bytes may begin before the frame itself, with held bytes that formed no known frame.
struct Seen {
    uint32_t msgId;
    std::string raw;
};

// Cuts are end offsets, ascending and within the stream: {3, 10} splits 21 bytes into 3, 7 and 11.
// Bytes still held after the last piece are not in the result.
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
    // The stream ends in a known frame because held bytes come out only together with one. The
    // three frames carry the noise, one foreign frame and two foreign frames in front of them.
    const std::string stream =
        "noise" + heartbeat(1) + foreignFrame() + signedStatus() + foreignFrame() + foreignFrame() + heartbeat(2);
    // Uncut, cut at uneven places, and byte by byte through the noise and into the first
    // heartbeat.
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
    // The byte 01 starts no MAVLink frame, so all of the junk is a candidate for being held.
    const std::string junk(10000, '\x01');
    framer.parse(junk.data(), static_cast<unsigned>(junk.size()),
                 [](const mavlink_message_t&, const char*, unsigned) {});
    EXPECT_LE(framer.pending(), MavlinkFramer::MAX_CARRY);
    std::string raw;
    const std::string hb = heartbeat(3);
    framer.parse(hb.data(), static_cast<unsigned>(hb.size()),
                 [&](const mavlink_message_t&, const char* bytes, unsigned length) { raw.assign(bytes, length); });
    // Some of the junk may still come in front of the heartbeat, so only the end is compared.
    ASSERT_GE(raw.size(), hb.size());
    EXPECT_EQ(raw.substr(raw.size() - hb.size()), hb);
}

std::string commandLong() {
    mavlink_message_t msg;
    mavlink_msg_command_long_pack(255, 0, &msg, 1, 1, MAV_CMD_COMPONENT_ARM_DISARM, 0, 1, 0, 0, 0, 0, 0, 0);
    return bytesOf(msg);
}

/// Frames `datagrams` one by one, each in the pieces `pieces` cuts it into, as a datagram link does.
std::vector<Seen> parseDatagrams(const std::vector<std::string>& datagrams, MavlinkFramer& framer,
                                 unsigned pieces = 1) {
    std::vector<Seen> seen;
    framer.setDatagramMode(true);
    for (const std::string& datagram : datagrams) {
        // Rounded up, so there are never more than the wanted pieces: 44 bytes in 3 give a step of
        // 15 and pieces of 15, 15 and 14.
        const size_t step = datagram.size() / pieces + 1;
        for (size_t at = 0; at < datagram.size(); at += step) {
            framer.parse(datagram.data() + at, static_cast<unsigned>(std::min(step, datagram.size() - at)),
                         [&](const mavlink_message_t& frame, const char* raw, unsigned length) {
                             seen.push_back({frame.msgid, std::string(raw, length)});
                         });
        }
        // Without this call the framer could not tell a cut frame from one whose rest is still to
        // come, and would join it to the next datagram.
        framer.endDatagram();
    }
    return seen;
}

TEST(MavlinkFramer, ADatagramThatFormsNoWholeFrameIsDroppedAndTheNextFrameComesAlone) {
    const std::string command = commandLong();
    std::string random(65507, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (char& c : random) {
        c = static_cast<char>(generator());
    }
    struct Case {
        std::string name;
        std::string bad;
    };
    std::vector<Case> cases;
    for (size_t cut = 1; cut < command.size(); ++cut) {
        cases.push_back({"the first " + std::to_string(cut) + " bytes of a command", command.substr(0, cut)});
    }
    // FD starts a MAVLink 2 frame and FF announces 255 payload bytes. A framer still waiting for
    // them would swallow the command that follows.
    cases.push_back({"FD FF and zeros", std::string("\xfd\xff", 2) + std::string(20, '\0')});
    cases.push_back({"65507 zeros", std::string(65507, '\0')});
    cases.push_back({"65507 random bytes", random});
    cases.push_back({"a whole frame, then a cut one", heartbeat(4) + command.substr(0, 20)});
    // The stray bytes make the whole datagram fail, its complete foreign frame included; without
    // them it would be kept, as the next test shows.
    cases.push_back({"another dialect's frame, then stray bytes", foreignFrame() + "xyz"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned pieces : {1u, 3u}) {
            MavlinkFramer framer;
            auto seen = parseDatagrams({c.bad, command}, framer, pieces);
            // The count is left open: the case with a whole heartbeat yields a frame before the
            // command, and random bytes might.
            ASSERT_FALSE(seen.empty());
            EXPECT_EQ(seen.back().raw, command);  // whole, with nothing in front of it
            EXPECT_EQ(framer.pending(), 0u);
            EXPECT_GT(framer.droppedBytes(), 0u);
        }
    }
}

TEST(MavlinkFramer, ADatagramOfAnotherDialectsFramesGoesWholeInFrontOfTheNextFrame) {
    const std::string foreign = foreignFrame() + foreignFrame();
    for (unsigned pieces : {1u, 5u}) {
        MavlinkFramer framer;
        // Each frame is built once and reused, because packing advances the library's sequence
        // number and a second call would give different bytes.
        const std::string status = signedStatus();
        const std::string beat = heartbeat(1);
        auto seen = parseDatagrams({foreign, beat + status}, framer, pieces);
        ASSERT_EQ(seen.size(), 2u);
        // With 5 pieces the 32 foreign bytes arrive as 7, 7, 7, 7 and 4, across the border between
        // the two frames, and must still count as whole.
        EXPECT_EQ(seen[0].raw, foreign + beat);
        EXPECT_EQ(seen[1].raw, status);
        EXPECT_EQ(framer.droppedBytes(), 0u);
    }
}

}  // namespace
}  // namespace runtime::test
