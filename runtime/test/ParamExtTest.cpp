// Bounded PARAM_EXT fields and frames that the MAVLink parser reads back, each message class on its own counter.

#include <gtest/gtest.h>

#include <string>

#include "runtime/ParamExt.h"

namespace runtime::test {
namespace {

mavlink_message_t roundTrip(const mavlink_message_t& frame) {
    uint8_t bytes[MAVLINK_MAX_PACKET_LEN];
    const uint16_t length = mavlink_msg_to_send_buffer(bytes, &frame);
    mavlink_message_t parsed{};
    mavlink_status_t status{};
    bool done = false;
    for (uint16_t i = 0; i < length; ++i) {
        done = mavlink_parse_char(MAVLINK_COMM_1, bytes[i], &parsed, &status) == MAVLINK_FRAMING_OK;
    }
    EXPECT_TRUE(done);
    return parsed;
}

TEST(ParamExt, FieldsAreBoundedBothWays) {
    char id[MAX_PARAM_ID_LEN];
    fillField(id, "kov_master_and_more");
    EXPECT_EQ(fieldText(id), "kov_master_and_m");  // 16 bytes, no terminator
    char value[MAX_PARAM_VALUE_LEN];
    MsgDataString data(std::string(200, 'v').c_str());
    fillParamValue(value, "KOV_SEND_AT_CMD", &data);
    EXPECT_EQ(fieldText(value).size(), MAX_PARAM_VALUE_TEXT);
    EXPECT_EQ(value[MAX_PARAM_VALUE_TEXT], '\0');
    fillParamValue(value, "KOV_GET_VERSION", nullptr);
    EXPECT_EQ(fieldText(value), "KOV_GET_VERSION");
}

TEST(ParamExt, ReadsTheCommandAndItsData) {
    const CommandCatalogue catalogue("KOV_");
    const ParamExtCommand elog = readCommand(catalogue, "KOV_ENABLE_ELOG,YES");
    EXPECT_EQ(elog.id, MSG_ID_ENABLE_ELOG);
    EXPECT_EQ(elog.data, "YES");
    const ParamExtCommand bare = readCommand(catalogue, "KOV_ENABLE_ELOG");
    EXPECT_FALSE(bare.hasData);
    const ParamExtCommand comma = readCommand(catalogue, "KOV_POWER_CTRLX");
    EXPECT_EQ(comma.id, MSG_ID_POWER_CTRL);
    EXPECT_TRUE(comma.hasData);
    EXPECT_EQ(comma.data, "");
    EXPECT_EQ(readCommand(catalogue, "NOPE").id, MSG_ID_INVALID);
}

TEST(ParamExt, FramesParseBackAndEachClassCountsItsOwnSequence) {
    ParamExtChannel sets;
    ParamExtChannel acks;
    char id[MAX_PARAM_ID_LEN];
    char value[MAX_PARAM_VALUE_LEN];
    fillField(id, "kov_slave");
    fillParamValue(value, "KOV_GET_VERSION", nullptr);
    mavlink_message_t first{};
    mavlink_message_t ack{};
    mavlink_message_t second{};
    sets.packSet(&first, 1, 242, 1, 243, id, value);
    acks.packAck(&ack, 1, 242, id, value, 4);
    sets.packSet(&second, 1, 242, 1, 243, id, value);
    EXPECT_EQ(static_cast<uint8_t>(second.seq - first.seq), 1);
    EXPECT_EQ(ack.seq, first.seq);

    const mavlink_message_t parsed = roundTrip(first);
    EXPECT_EQ(parsed.msgid, static_cast<uint32_t>(MAVLINK_MSG_ID_PARAM_EXT_SET));
    EXPECT_EQ(parsed.sysid, 1);
    EXPECT_EQ(parsed.compid, 242);
    EXPECT_LT(parsed.len, MAVLINK_MSG_ID_PARAM_EXT_SET_LEN);  // trailing zeros cut
    mavlink_param_ext_set_t set{};
    mavlink_msg_param_ext_set_decode(&parsed, &set);
    EXPECT_EQ(set.target_component, 243);
    EXPECT_EQ(fieldText(set.param_id), "kov_slave");
    EXPECT_EQ(fieldText(set.param_value), "KOV_GET_VERSION");

    mavlink_param_ext_ack_t decoded{};
    const mavlink_message_t ackBack = roundTrip(ack);
    mavlink_msg_param_ext_ack_decode(&ackBack, &decoded);
    EXPECT_EQ(decoded.param_result, 4);
    mavlink_message_t valueFrame{};
    ParamExtChannel values;
    values.packValue(&valueFrame, 1, 243, id, value, 1, 1);
    mavlink_param_ext_value_t v{};
    const mavlink_message_t valueBack = roundTrip(valueFrame);
    mavlink_msg_param_ext_value_decode(&valueBack, &v);
    EXPECT_EQ(v.param_count, 1);
    EXPECT_EQ(v.param_index, 1);
}

}  // namespace
}  // namespace runtime::test
