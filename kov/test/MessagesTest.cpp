#include <cstring>
#include <string>

#include "KovFixture.h"
#include "aal/msg/MavlinkParamExtAckMsg.h"
#include "aal/msg/MavlinkParamExtSetMsg.h"
#include "aal/msg/MavlinkParamExtValueMsg.h"
#include "aal/msg/Msg.h"
#include "aal/msg/MsgDataEvtEnabledState.h"

namespace kov::test {
namespace {

constexpr const char* kLinks = R"(<kov><Component Name="kov_master" Id="242" SystemId="1">
  <PeerComponent Name="zor" Id="88" SystemId="1" DataType="ctrl" Protocol="mavlink" Encrypt="no"
                 LinkType="udp" IP="127.0.0.1" Port="25650" Role="server"/></Component></kov>)";

template <size_t N>
void fill(char (&field)[N], const std::string& text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N));
}

mavlink_message_t set(const std::string& paramId, const std::string& value, uint8_t sysid = 1, uint8_t compid = 190) {
    char id[16];
    char text[128];
    fill(id, paramId);
    fill(text, value);
    mavlink_message_t msg;
    mavlink_msg_param_ext_set_pack(sysid, compid, &msg, 1, 242, id, text, 0);
    return msg;
}

mavlink_message_t valueFrame(const std::string& paramId, const std::string& text) {
    char id[16];
    char value[128];
    fill(id, paramId);
    fill(value, text);
    mavlink_message_t msg;
    mavlink_msg_param_ext_value_pack(1, 243, &msg, id, value, 0, 1, 1);
    return msg;
}

using CommandMessages = KovFixture;

TEST_F(CommandMessages, SetParsesOnlyCommandsWithAcceptableValues) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    ASSERT_EQ(MsgManager::initialize(), 0);
    const std::string unterminated(128, 'K');  // fills the field: no terminator
    const struct {
        const char* paramId;
        const char* value;
        int id;  // 0: not a daemon command
        const char* data;
    } cases[] = {
        {"kov_master", "KOV_ENABLE_ELOG,YES", MSG_ID_ENABLE_ELOG, "YES"},
        {"kov_master", "KOV_ENABLE_ELOG,yes", 0, nullptr},
        {"kov_master", "KOV_ENABLE_ELOG", 0, nullptr},
        {"kov_master", "KOV_ENABLE_ELOG,", 0, nullptr},
        {"kov_master", "KOV_POWER_CTRL,", MSG_ID_POWER_CTRL, "0"},
        {"kov_master", "KOV_POWER_CTRLX", MSG_ID_POWER_CTRL, "0"},
        {"kov_master", "KOV_ENABLE_CFUN,=1", MSG_ID_ENABLE_CFUN, "=1"},
        {"kov_master", "KOV_ENABLE_CFUN,1", 0, nullptr},
        {"kov_master", "KOV_GET_VERSION", MSG_ID_GET_VERSION, nullptr},
        {"kov_master", "KOV_HEARTBEAT,1", 0, nullptr},
        {"kov_master", "KOV_EVT_RADIO_PARAMS", 0, nullptr},
        {"kov_master", "KOV_REPLY_RADIO_PARAMS_FROM_NVRAM", 0, nullptr},
        {"kov_master", "KOV_ENABLE_EVENT,YES", MSG_ID_ENABLE_EVENT, "YES,190,1"},
        {"kov_slave", "KOV_PING,5", MSG_ID_PING, "5"},
        {"kov_merlok2m", "KOV_PING,5", MSG_ID_PING, "5"},
        {"zor_master", "KOV_PING,5", 0, nullptr},
        {"kov_master", "ZOR_PING,5", 0, nullptr},
        {"kov_master", unterminated.c_str(), 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.paramId) + " " + c.value);
        mavlink_message_t frame = set(c.paramId, c.value);
        MavlinkParamExtSetMsg message(&frame);
        EXPECT_EQ(message.getInited(), c.id != 0);
        if (c.id != 0) {
            EXPECT_TRUE(message.getComponent().equals(190, 1));
            EXPECT_EQ(message.getMsgId(), c.id);
            if (c.data) {
                ASSERT_NE(message.getMsgData(), nullptr);
                EXPECT_STREQ(message.getMsgData()->toString(), c.data);
            }
        }
    }
    // A query brings its reply value in its initial state.
    mavlink_message_t frame = set("kov_master", "KOV_GET_VERSION,anything");
    MavlinkParamExtSetMsg query(&frame);
    ASSERT_TRUE(query.getInited());
    ASSERT_NE(query.getMsgReply(), nullptr);
    EXPECT_STREQ(query.getMsgReply()->toString(), "");
}

TEST_F(CommandMessages, ValuesParseHeartBeatsAndEventsOnly) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    ASSERT_EQ(MsgManager::initialize(), 0);
    const struct {
        const char* text;
        bool parses;
    } cases[] = {
        {"KOV_HEARTBEAT,41", true},
        {"KOV_HEARTBEAT", false},
        {"KOV_EVT_ACCESS_STATE,YES", true},
        {"KOV_EVT_ACCESS_STATE,YES,NO", false},
        {"KOV_EVT_LOG_DATA,*TODO*", false},
        {"KOV_PING,1", false},
        // Nothing after the separator: an empty value, which the heartbeat reads as 0.
        {"KOV_HEARTBEAT,", true},
        {"KOV_EVT_ACCESS_STATE,", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        mavlink_message_t frame = valueFrame("kov_master", c.text);
        MavlinkParamExtValueMsg message(&frame);
        EXPECT_EQ(message.getInited(), c.parses);
        EXPECT_TRUE(message.getComponent() == Component::defaultSlave());
    }
}

TEST_F(CommandMessages, SendersRefuseWhatTheyCannotWrite) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    ASSERT_EQ(MsgManager::initialize(), 0);
    const Component& slave = Component::defaultSlave();
    runtime::MsgDataPing ping(5);
    // No link manager yet: what can be written is refused with -4, what cannot with -2.
    EXPECT_EQ(MavlinkParamExtSetMsg::send(MSG_ID_HEARTBEAT, &ping, slave), -2);
    EXPECT_EQ(MavlinkParamExtSetMsg::send(MSG_ID_REPLY_VERSION, &ping, slave), -2);
    EXPECT_EQ(MavlinkParamExtSetMsg::send(MSG_ID_PING, nullptr, slave), -2);
    EXPECT_EQ(MavlinkParamExtSetMsg::send(MSG_ID_GET_VERSION, nullptr, slave), -4);
    EXPECT_EQ(MavlinkParamExtAckMsg::send(MSG_ID_GET_ACCESS_STATE, nullptr, nullptr, 0, slave), -2);
    EXPECT_EQ(MavlinkParamExtAckMsg::send(MSG_ID_REPLY_VERSION, &ping, &ping, 0, slave), -2);
    EXPECT_EQ(MavlinkParamExtAckMsg::send(MSG_ID_LOG_START, nullptr, nullptr, 0, slave), -4);
    EXPECT_EQ(MavlinkParamExtValueMsg::send(MSG_ID_EVT_ACCESS_STATE, nullptr, slave), -2);
    EXPECT_EQ(MavlinkParamExtValueMsg::send(MSG_ID_PING, &ping, slave), -2);
    EXPECT_EQ(MavlinkParamExtValueMsg::send(MSG_ID_EVT_LOG_DATA, nullptr, slave), -4);
}

TEST(EventSubscription, TextNamesTheComponent) {
    Settings::ComponentRole = Settings::COMPONENT_MASTER;
    MsgDataEvtEnabledState state;
    EXPECT_STREQ(state.toString(), "NO");
    char five[] = "YES,5";
    EXPECT_FALSE(state.setValue(five));
    char wide[] = "YES,261,1";
    EXPECT_TRUE(state.setValue(wide));
    EXPECT_EQ(state.getComponent().getId(), 5);
    EXPECT_STREQ(state.toString(), "YES,5,1");
    char no[] = "NO";
    EXPECT_TRUE(state.setValue(no));
    EXPECT_STREQ(state.toString(), "NO,5,1");
}

}  // namespace
}  // namespace kov::test

namespace kov::test {
namespace {

TEST_F(CommandMessages, PrivateContainerKeepsItsHeaderAndRefusesForeignBytes) {
    ASSERT_TRUE(bringUp(Settings::COMPONENT_MASTER, kLinks));
    Msg msg(7, Component::defaultSlave(), 2, 3);
    EXPECT_EQ(Msg::getMagic(msg.getRawData()), Msg::MAGIC_NUM);
    EXPECT_EQ(msg.getMsgId(), 7);
    EXPECT_EQ(&msg.getTargetComponent(), &Component::defaultSlave());
    EXPECT_EQ(&msg.getComponent(), &Component::getCurComponent());
    EXPECT_EQ(Msg::getPayloadSize(), 231u);
    char payload[232] = {'p'};
    EXPECT_EQ(msg.setPayload(payload, 232), -2);
    EXPECT_EQ(msg.setPayload(payload, 231), 0);
    Msg copy(msg.getRawData(), Msg::getRawDataSize());
    EXPECT_TRUE(copy == msg);
    const Msg zero(nullptr, 0);
    for (const Msg& refused : {Msg(msg.getRawData(), 0), Msg(msg.getRawData(), 256), Msg("\x01\x02\x03\x04", 4)}) {
        EXPECT_TRUE(refused == zero);
        EXPECT_EQ(Msg::getMagic(refused.getRawData()), 0u);
    }
    EXPECT_EQ(&Msg::getTargetComponent(nullptr), &Component::null());
}

}  // namespace
}  // namespace kov::test
