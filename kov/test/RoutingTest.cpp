#include <algorithm>
#include <string>
#include <vector>

#include "KovFixture.h"
#include "aal/dpc/DataReceiverMaster.h"
#include "aal/dpc/MavlinkParamExtSetAckPair.h"

namespace kov::test {
namespace {

constexpr const char* kLinks = R"(<kov>
  <Component Name="kov_master" Id="242" SystemId="1">
    <PeerComponent Name="flight_control" Id="1" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25620" Role="server"/>
    <PeerComponent Name="camera" Id="100" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25621" Role="server"/>
    <PeerComponent Name="kov_slave" Id="243" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25622" Role="server"/>
    <PeerComponent Name="zor" Id="88" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25623" Role="server"/>
    <PeerComponent Name="rtk" Id="50" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25624" Role="server"/>
  </Component>
  <Component Name="kov_slave" Id="243" SystemId="1">
    <PeerComponent Name="kov_master" Id="242" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25625" Role="server"/>
    <PeerComponent Name="zor" Id="89" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25626" Role="server"/>
    <PeerComponent Name="ground_control" Id="0" SystemId="255" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                   LinkType="udp" IP="127.0.0.1" Port="25627" Role="server"/>
  </Component>
</kov>)";

mavlink_message_t heartbeatFrom(uint8_t sysid, uint8_t compid) {
    mavlink_message_t msg;
    mavlink_msg_heartbeat_pack(sysid, compid, &msg, MAV_TYPE_GCS, MAV_AUTOPILOT_INVALID, 0, 0, 0);
    return msg;
}

mavlink_message_t commandTo(uint8_t sysid, uint8_t compid, uint8_t targetSys, uint8_t targetComp) {
    mavlink_message_t msg;
    mavlink_msg_command_long_pack(sysid, compid, &msg, targetSys, targetComp, MAV_CMD_REQUEST_MESSAGE, 0, 0, 0, 0, 0, 0,
                                  0, 0);
    return msg;
}

mavlink_message_t simple(uint32_t msgId, uint8_t sysid, uint8_t compid) {
    mavlink_message_t msg;
    switch (msgId) {
        case MAVLINK_MSG_ID_SET_MODE:
            mavlink_msg_set_mode_pack(sysid, compid, &msg, 1, 0, 0);
            break;
        case MAVLINK_MSG_ID_GPS_RTCM_DATA: {
            uint8_t data[180] = {};
            mavlink_msg_gps_rtcm_data_pack(sysid, compid, &msg, 0, 1, data);
            break;
        }
        case MAVLINK_MSG_ID_GLOBAL_POSITION_INT:
            mavlink_msg_global_position_int_pack(sysid, compid, &msg, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            break;
        default:
            mavlink_msg_system_time_pack(sysid, compid, &msg, 0, 0);
            break;
    }
    return msg;
}

std::vector<std::string> names(const std::vector<const Component*>& list) {
    std::vector<std::string> out;
    for (const Component* c : list) {
        out.push_back(std::string(c->getName()) + "/" + std::to_string(c->getId()));
    }
    return out;
}

using RoleRouting = KovFixture;

TEST_F(RoleRouting, MasterRules) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    const Component& fc = Component::defaultFlightControl();
    const Component& camera = Component::defaultCamera();
    const Component& slave = Component::defaultSlave();
    const struct {
        const char* what;
        mavlink_message_t frame;
        const Component& link;
        std::vector<std::string> expected;
    } cases[] = {
        {"command for a registered target", commandTo(255, 0, 1, 50), slave, {"rtk/50"}},
        {"command for an unregistered target", commandTo(255, 0, 1, 77), slave, {"camera/100"}},
        {"heartbeat over the radio", heartbeatFrom(255, 0), slave, {"flight_control/1", "camera/100"}},
        {"set mode over the radio", simple(MAVLINK_MSG_ID_SET_MODE, 255, 0), slave, {"flight_control/1"}},
        {"corrections over the radio", simple(MAVLINK_MSG_ID_GPS_RTCM_DATA, 255, 0), slave, {"rtk/50"}},
        {"from the ground setting service", simple(0, 1, 89), slave, {"zor/88"}},
        {"position of the flight controller",
         simple(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 1, 1),
         fc,
         {"zor/88", "unknown/0"}},
        {"position of another sender on its link", simple(MAVLINK_MSG_ID_GLOBAL_POSITION_INT, 1, 5), fc, {}},
        {"the camera's own traffic", simple(0, 1, 100), camera, {"unknown/0"}},
        {"the setting service's traffic", simple(0, 1, 88), Component::getComponent(88, 1), {"kov_slave/243"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const Component*> out;
        DataReceiverMaster::route(c.frame, c.link, out);
        EXPECT_EQ(names(out), c.expected);
    }
}

TEST_F(RoleRouting, SlaveRules) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_SLAVE, kLinks));
    const Component& master = Component::defaultMaster();
    const struct {
        const char* what;
        mavlink_message_t frame;
        const Component& link;
        std::vector<std::string> expected;
    } cases[] = {
        {"targeted frame, even to an unregistered target",
         commandTo(255, 0, 1, 77),
         Component::defaultGroundControl(),
         {"unknown/77"}},
        {"from the air setting service", simple(0, 1, 88), master, {"zor/89", "ground_control/0"}},
        {"from the aircraft", heartbeatFrom(1, 1), master, {"ground_control/0"}},
        {"from the ground setting service",
         simple(0, 1, 89),
         Component::getComponent(89, 1),
         {"ground_control/0", "kov_master/242"}},
        {"from ground control", heartbeatFrom(255, 0), Component::defaultGroundControl(), {"kov_master/242"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const Component*> out;
        DataReceiverSlave::route(c.frame, c.link, out);
        EXPECT_EQ(names(out), c.expected);
    }
}

TEST_F(RoleRouting, PendingPairsExpireOnInsertAndStayBounded) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    PendingPairs pairs;
    char paramId[16] = "ZOR_SETFRQCHAN";
    const Component& gc = Component::defaultCamera();  // a known requester
    const Component& zor = Component::getComponent(88, 1);
    auto t0 = MavlinkParamExtSetAckPair::Clock::now();
    int relayed = 0;
    for (size_t i = 0; i < PendingPairs::MAX_PAIRS + 10; ++i) {
        pairs.insert(
            MavlinkParamExtSetAckPair(gc, zor, paramId, t0), [&] { ++relayed; }, t0);
    }
    EXPECT_EQ(pairs.size(), PendingPairs::MAX_PAIRS);
    EXPECT_EQ(relayed, static_cast<int>(PendingPairs::MAX_PAIRS + 10));
    // 31 s later every old pair has expired: one insert leaves only the new one.
    auto later = t0 + std::chrono::seconds(31);
    pairs.insert(
        MavlinkParamExtSetAckPair(gc, zor, paramId, later), [] {}, later);
    EXPECT_EQ(pairs.size(), 1u);

    char value[128] = {};
    mavlink_message_t ack;
    mavlink_msg_param_ext_ack_pack(1, 88, &ack, paramId, value, MAV_PARAM_EXT_TYPE_UINT8, PARAM_ACK_ACCEPTED);
    mavlink_message_t fromElsewhere;
    mavlink_msg_param_ext_ack_pack(1, 89, &fromElsewhere, paramId, value, MAV_PARAM_EXT_TYPE_UINT8, PARAM_ACK_ACCEPTED);
    const Component* requester = nullptr;
    auto relay = [&](const Component& c) { requester = &c; };
    EXPECT_FALSE(pairs.matchAck(fromElsewhere, paramId, relay, later));
    EXPECT_TRUE(pairs.matchAck(ack, paramId, relay, later));
    EXPECT_EQ(requester, &gc);
    EXPECT_EQ(pairs.size(), 0u);
}

}  // namespace
}  // namespace kov::test
