// The daemon's managers brought up over loop-back UDP links, driven from outside as a peer would.

#include <string>

#include <mavlink.h>

#include "KovFixture.h"
#include "UdpPeer.h"
#include "main/Role.h"

namespace kov::test {
namespace {

// Each port belongs to one neighbour's link, so a Peer opened on 25641 acts as the ground control
// and one on 25640 as the master.
constexpr const char* kSlaveLinks = R"(<kov><Component Name="kov_slave" Id="243" SystemId="1">
  <PeerComponent Name="kov_master" Id="242" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25640" Role="server"/>
  <PeerComponent Name="ground_control" Id="0" SystemId="255" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25641" Role="server"/>
</Component></kov>)";

// Turns two digits into one byte, so "fd1c" gives 0xfd and 0x1c. An odd last digit is dropped, and
// a pair that does not start as a hex number makes stoi throw.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string toHex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (char byte : bytes) {
        // Where char is signed, a byte such as 0xfd would be negative and index in front of the
        // digits; as unsigned it gives 15 and 13, hence "fd".
        auto c = static_cast<unsigned char>(byte);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

using Daemon = KovFixture;

TEST_F(Daemon, SlaveAnswersAGroundControlPingWithExactlyOneAck) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_SLAVE, kSlaveLinks, true));
    Peer groundControl(25641);
    Peer master(25640);
    groundControl.send(fromHex("fd1c000000ff0043010001f36b6f765f736c617665000000000000004b4f565f50494e472c35da6d"));
    // Compares the whole reply, so a change to any header field, the value or the checksum fails
    // the test.
    EXPECT_EQ(toHex(groundControl.receive()),
              "fd1a00000001fb4401006b6f765f736c617665000000000000004b4f565f50494e472c3557b3");
    // A second ping is answered with its own ACK: the first was answered once.
    mavlink_message_t ping;
    // The pack function copies fixed lengths of 16 and 128 bytes, so the arrays have those sizes
    // and the initializers fill the rest with zeros.
    char paramId[16] = "kov_slave";
    char paramValue[128] = "KOV_PING,6";
    // Comes from system 255, component 0, and is addressed to system 1, component 243, the slave.
    mavlink_msg_param_ext_set_pack(255, 0, &ping, 1, 243, paramId, paramValue, 0);
    uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
    groundControl.send(std::string(reinterpret_cast<char*>(bytes), mavlink_msg_to_send_buffer(bytes, &ping)));
    const std::string second = groundControl.receive();
    // A duplicate of the first ACK would arrive here instead and would not contain this ping's
    // text.
    EXPECT_NE(second.find("KOV_PING,6"), std::string::npos) << toHex(second);
}

constexpr const char* kMasterLinks = R"(<kov><Component Name="kov_master" Id="242" SystemId="1">
  <PeerComponent Name="kov_slave" Id="243" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25642" Role="server"/>
  <PeerComponent Name="flight_control" Id="1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25643" Role="server"/>
</Component></kov>)";

TEST_F(Daemon, MasterHeartBeatsCountUpTowardTheSlave) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kMasterLinks, true));
    Peer slave(25642);
    Peer flightControl(25643);
    ASSERT_TRUE(introduceSlave(slave, flightControl));
    // Must be set before the Master is made, because its constructor copies the value.
    Settings::HeartBeatfromMaster = true;
    {
        Master role;
        ASSERT_TRUE(role.init());
        // One every 2 s, counting from 0; a datagram may carry more than one.
        std::string received;
        // Collects datagrams until beat 1 is in, so it does not matter whether beats come singly
        // or together. The limit of three lets a missing beat fail the test instead of looping on.
        for (int i = 0; i < 3 && received.find("KOV_HEARTBEAT,1") == std::string::npos; ++i) {
            received += slave.receive();
        }
        EXPECT_NE(received.find("kov_slave"), std::string::npos);
        ASSERT_NE(received.find("KOV_HEARTBEAT,1"), std::string::npos);
        // Also fails when beat 0 never came: find then returns npos, the largest value, which is
        // not below any position.
        EXPECT_LT(received.find("KOV_HEARTBEAT,0"), received.find("KOV_HEARTBEAT,1"));
    }
    // The switch is static and TearDown does not restore it, so it would stay on for later tests
    // in this process.
    Settings::HeartBeatfromMaster = false;
}

}  // namespace
}  // namespace kov::test
