// The Binder service's SEND, transacted in-process as a local application's would arrive: what a process sends
// is taken in whole or not at all, and reaches the component its frames are routed to.

#include <chrono>
#include <string>
#include <thread>

#include <binder/Parcel.h>
#include <mavlink.h>

#include "KovFixture.h"
#include "UdpPeer.h"
#include "aal/service/KovService.h"

namespace kov::test {
namespace {

constexpr const char* kMasterLinks = R"(<kov><Component Name="kov_master" Id="242" SystemId="1">
  <PeerComponent Name="kov_slave" Id="243" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25650" Role="server"/>
  <PeerComponent Name="flight_control" Id="1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25651" Role="server"/>
  <PeerComponent Name="camera" Id="100" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25652" Role="server"/>
</Component></kov>)";

/// `count` frames without a target, numbered from `first`: on the master, those of a local application go to the
/// slave. 24 bytes each.
std::string frames(unsigned first, unsigned count) {
    std::string bytes;
    for (unsigned i = first; i < first + count; ++i) {
        mavlink_message_t msg;
        mavlink_msg_system_time_pack(1, 1, &msg, 1000000ull + i, 0x7fffffffu);
        uint8_t frame[MAVLINK_MAX_PACKET_LEN];
        bytes.append(reinterpret_cast<char*>(frame), mavlink_msg_to_send_buffer(frame, &msg));
    }
    return bytes;
}

int32_t send(KovService& service, const std::string& bytes) {
    android::Parcel request;
    android::Parcel reply;
    request.writeInterfaceToken(android::IKov::descriptor);
    request.writeInt32(static_cast<int32_t>(bytes.size()));
    request.write(bytes.data(), bytes.size());
    request.setDataPosition(0);
    EXPECT_EQ(service.onTransact(android::IKov::SEND, request, &reply, 0), android::NO_ERROR);
    reply.setDataPosition(0);
    int32_t result = 0;
    EXPECT_EQ(reply.readInt32(&result), android::NO_ERROR);
    return result;
}

/// Receives from the daemon until as many bytes as expected arrived or nothing more comes; whether they were the
/// expected ones.
testing::AssertionResult receives(Peer& peer, const std::string& expected) {
    std::string received;
    while (received.size() < expected.size()) {
        std::string datagram = peer.receive();
        if (datagram.empty()) {
            break;
        }
        received += datagram;
    }
    if (received == expected) {
        return testing::AssertionSuccess();
    }
    size_t at = 0;
    while (at < received.size() && at < expected.size() && received[at] == expected[at]) {
        ++at;
    }
    return testing::AssertionFailure() << received.size() << " bytes of " << expected.size() << ", the first " << at
                                       << " as expected";
}

using BinderSend = KovFixture;

TEST_F(BinderSend, ASendThatFitsOnlyAcrossTheWrapIsTakenWholeAndOneThatDoesNotIsRefusedWhole) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kMasterLinks, true));
    Peer slave(25650);
    Peer flightControl(25651);
    ASSERT_TRUE(introduceSlave(slave, flightControl));
    auto service = android::sp<KovService>::make();

    // 7200 bytes, passed on at once: the process's buffer is then empty with both offsets at 7200, and only 2016
    // bytes lie in front of the ring's end.
    const std::string first = frames(0, 300);
    ASSERT_EQ(send(*service, first), android::NO_ERROR);
    ASSERT_TRUE(receives(slave, first));

    // 3600 bytes fit only across the wrap. Until the receiver has released the bytes before, the free space is
    // shorter, and the SEND is refused without leaving anything behind.
    const std::string across = frames(300, 150);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t result = android::UNKNOWN_ERROR;
    while ((result = send(*service, across)) != android::NO_ERROR && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(result, android::NO_ERROR);
    ASSERT_TRUE(receives(slave, across));

    // More than the buffer can ever hold, and a negative length: refused, and nothing of them goes on.
    EXPECT_EQ(send(*service, frames(450, 385)), android::UNKNOWN_ERROR);
    android::Parcel request;
    android::Parcel reply;
    request.writeInterfaceToken(android::IKov::descriptor);
    request.writeInt32(-24);
    request.write(first.data(), 24);
    request.setDataPosition(0);
    ASSERT_EQ(service->onTransact(android::IKov::SEND, request, &reply, 0), android::NO_ERROR);
    reply.setDataPosition(0);
    EXPECT_EQ(reply.readInt32(), android::UNKNOWN_ERROR);
    const std::string last = frames(900, 2);
    ASSERT_EQ(send(*service, last), android::NO_ERROR);
    EXPECT_TRUE(receives(slave, last));
}

}  // namespace
}  // namespace kov::test
