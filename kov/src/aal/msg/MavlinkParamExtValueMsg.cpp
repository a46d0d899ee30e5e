/*
 * Turns a received PARAM_EXT_VALUE frame into a typed value and sends such frames itself. On
 * receipt the constructor decodes the frame and hands its id and value to parse(), whose result
 * becomes mInitDone; parseCommand() decides which commands count and fills mMsgId and mData. The
 * static send() needs no instance: it builds the value text and id, packs them through the shared
 * channel and writes the frame.
 */
#include "aal/msg/MavlinkParamExtValueMsg.h"

#include <cstdio>
#include <cstring>

#include "aal/msg/MsgManager.h"

namespace kov {
namespace {

runtime::ParamExtChannel& channel() {
    // Constructed on first use, and once only even if two threads send at the same moment.
    static runtime::ParamExtChannel instance;
    return instance;
}

}  // namespace

MavlinkParamExtValueMsg::MavlinkParamExtValueMsg(const mavlink_message_t* frame) {
    if (!frame) {
        return;
    }
    mavlink_param_ext_value_t value;
    mavlink_msg_param_ext_value_decode(frame, &value);
    mInitDone = parse(frame, value.param_id, value.param_value);
}

bool MavlinkParamExtValueMsg::parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) {
    using runtime::CommandKind;
    if (info.kind != CommandKind::HEART_BEAT && info.kind != CommandKind::EVENT) {
        return false;
    }
    if (info.id == MSG_ID_EVT_LOG_DATA) {
        // The log-data event has no value class: it is never accepted.
        mMsgId = info.id;
        return false;
    }
    if (!command.hasData) {
        return false;
    }
    mData = parseValue(info.value, command.data);
    if (!mData) {
        return false;
    }
    // Set after the value has parsed, so a refused value leaves mMsgId as it was.
    mMsgId = info.id;
    return true;
}

int MavlinkParamExtValueMsg::send(int msgId, const runtime::MsgData* data, const Component& target) {
    char paramValue[MAX_PARAM_VALUE_LEN];
    if (msgId == MSG_ID_EVT_LOG_DATA) {
        char text[MAX_PARAM_VALUE_LEN];
        // A string_view need not end in a zero byte, so its size goes in as the precision.
        snprintf(text, sizeof(text), "%.*s,*TODO*", static_cast<int>(MsgManager::msgId2String(msgId).size()),
                 MsgManager::msgId2String(msgId).data());
        runtime::fillField(paramValue, std::string_view(text).substr(0, runtime::MAX_PARAM_VALUE_TEXT));
    } else if (msgId == MSG_ID_HEARTBEAT || (msgId >= MSG_ID_EVT_ACCESS_STATE && msgId <= MSG_ID_EVT_RADIO_PARAMS)) {
        // These ids carry a value, so null data is refused before setParamValue() is reached.
        if (!data) {
            return -2;
        }
        setParamValue(paramValue, msgId, data);
    } else {
        return -2;
    }
    char paramId[MAX_PARAM_ID_LEN];
    setParamId(paramId, target);
    mavlink_message_t frame;
    channel().packValue(&frame, getMavlinkSystemId(target), getMavlinkComponentId(target), paramId, paramValue, 1, 1);
    return write(&frame, target);
}

}  // namespace kov
