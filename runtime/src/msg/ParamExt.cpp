#include "runtime/ParamExt.h"

namespace runtime {

ParamExtCommand readCommand(const CommandCatalogue& catalogue, std::string_view paramValue) {
    ParamExtCommand command;
    command.id = catalogue.msgString2Id(paramValue);
    if (command.id == MSG_ID_INVALID) {
        return command;
    }
    // The data starts one character after the name; that separator is not examined.
    const size_t nameLength = catalogue.msgId2String(command.id).size();
    command.hasData = paramValue.size() > nameLength;
    command.data = paramValue.size() > nameLength + 1 ? paramValue.substr(nameLength + 1) : std::string_view();
    return command;
}

void fillParamValue(char (&field)[MAX_PARAM_VALUE_LEN], std::string_view commandText, const MsgData* value) {
    memset(field, 0, sizeof(field));
    size_t used = 0;
    const auto append = [&](std::string_view text) {
        const size_t room = MAX_PARAM_VALUE_TEXT - used;
        const size_t n = text.size() < room ? text.size() : room;
        memcpy(field + used, text.data(), n);
        used += n;
    };
    append(commandText);
    if (value != nullptr) {
        append(",");
        append(value->toString());
    }
}

void ParamExtChannel::finalize(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId, uint8_t minLength,
                               uint8_t length, uint8_t crcExtra) {
    // The sequence number is this channel's alone; several threads send on it.
    std::lock_guard lock(mLock);
    mavlink_finalize_message_buffer(frame, systemId, componentId, &mStatus, minLength, length, crcExtra);
}

void ParamExtChannel::packSet(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId, uint8_t targetSystem,
                              uint8_t targetComponent, const char (&paramId)[MAX_PARAM_ID_LEN],
                              const char (&paramValue)[MAX_PARAM_VALUE_LEN]) {
    mavlink_param_ext_set_t packet{};
    packet.target_system = targetSystem;
    packet.target_component = targetComponent;
    memcpy(packet.param_id, paramId, sizeof(packet.param_id));
    memcpy(packet.param_value, paramValue, sizeof(packet.param_value));
    packet.param_type = 0;
    memcpy(_MAV_PAYLOAD_NON_CONST(frame), &packet, MAVLINK_MSG_ID_PARAM_EXT_SET_LEN);
    frame->msgid = MAVLINK_MSG_ID_PARAM_EXT_SET;
    finalize(frame, systemId, componentId, MAVLINK_MSG_ID_PARAM_EXT_SET_MIN_LEN, MAVLINK_MSG_ID_PARAM_EXT_SET_LEN,
             MAVLINK_MSG_ID_PARAM_EXT_SET_CRC);
}

void ParamExtChannel::packAck(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId,
                              const char (&paramId)[MAX_PARAM_ID_LEN], const char (&paramValue)[MAX_PARAM_VALUE_LEN],
                              uint8_t result) {
    mavlink_param_ext_ack_t packet{};
    memcpy(packet.param_id, paramId, sizeof(packet.param_id));
    memcpy(packet.param_value, paramValue, sizeof(packet.param_value));
    packet.param_type = 0;
    packet.param_result = result;
    memcpy(_MAV_PAYLOAD_NON_CONST(frame), &packet, MAVLINK_MSG_ID_PARAM_EXT_ACK_LEN);
    frame->msgid = MAVLINK_MSG_ID_PARAM_EXT_ACK;
    finalize(frame, systemId, componentId, MAVLINK_MSG_ID_PARAM_EXT_ACK_MIN_LEN, MAVLINK_MSG_ID_PARAM_EXT_ACK_LEN,
             MAVLINK_MSG_ID_PARAM_EXT_ACK_CRC);
}

void ParamExtChannel::packValue(mavlink_message_t* frame, uint8_t systemId, uint8_t componentId,
                                const char (&paramId)[MAX_PARAM_ID_LEN], const char (&paramValue)[MAX_PARAM_VALUE_LEN],
                                uint16_t paramCount, uint16_t paramIndex) {
    mavlink_param_ext_value_t packet{};
    packet.param_count = paramCount;
    packet.param_index = paramIndex;
    memcpy(packet.param_id, paramId, sizeof(packet.param_id));
    memcpy(packet.param_value, paramValue, sizeof(packet.param_value));
    packet.param_type = 0;
    memcpy(_MAV_PAYLOAD_NON_CONST(frame), &packet, MAVLINK_MSG_ID_PARAM_EXT_VALUE_LEN);
    frame->msgid = MAVLINK_MSG_ID_PARAM_EXT_VALUE;
    finalize(frame, systemId, componentId, MAVLINK_MSG_ID_PARAM_EXT_VALUE_MIN_LEN, MAVLINK_MSG_ID_PARAM_EXT_VALUE_LEN,
             MAVLINK_MSG_ID_PARAM_EXT_VALUE_CRC);
}

}  // namespace runtime
