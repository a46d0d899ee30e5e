#include "aal/msg/MavlinkParamExtAckMsg.h"

#include "aal/msg/MsgDataEvtEnabledState.h"

namespace kov {
namespace {

runtime::ParamExtChannel& channel() {
    static runtime::ParamExtChannel instance;
    return instance;
}

enum class AckForm { NONE, ECHO, REPLY, BARE };

// Requests echo their data, except the pass-through, whose answer carries its result; queries carry their reply;
// the two log commands answer with their name alone.
AckForm formOf(const runtime::CommandInfo& info) {
    using runtime::CommandKind;
    switch (info.kind) {
        case CommandKind::REQUEST:
            return info.id == MSG_ID_SEND_AT_CMD ? AckForm::REPLY : AckForm::ECHO;
        case CommandKind::QUERY:
            return AckForm::REPLY;
        case CommandKind::COMMAND:
            return AckForm::BARE;
        default:
            return AckForm::NONE;
    }
}

}  // namespace

MavlinkParamExtAckMsg::MavlinkParamExtAckMsg(const mavlink_message_t* frame) {
    if (!frame) {
        return;
    }
    mavlink_param_ext_ack_t ack;
    mavlink_msg_param_ext_ack_decode(frame, &ack);
    mParamResult = ack.param_result;
    mInitDone = parse(frame, ack.param_id, ack.param_value);
}

bool MavlinkParamExtAckMsg::parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) {
    AckForm form = formOf(info);
    if (form == AckForm::NONE) {
        return false;
    }
    if (info.id == MSG_ID_ENABLE_EVENT) {
        if (!command.hasData) {
            return false;
        }
        auto state = std::make_unique<MsgDataEvtEnabledState>();
        char text[MAX_PARAM_VALUE_LEN + 1] = {};
        command.data.copy(text, MAX_PARAM_VALUE_LEN);
        if (!state->setValue(text)) {
            return false;
        }
        if (state->getComponent() == Component::null()) {
            state->setComponent(getComponent());
        }
        mData = std::move(state);
    } else if (info.id == MSG_ID_PING || form == AckForm::REPLY) {
        if (!command.hasData) {
            return false;
        }
        mData = parseValue(info.id == MSG_ID_PING ? info.value : info.reply, command.data);
        if (!mData) {
            return false;
        }
    }
    mMsgId = info.id;
    return true;
}

int MavlinkParamExtAckMsg::send(int msgId, const runtime::MsgData* data, const runtime::MsgData* reply, int result,
                                const Component& target) {
    const runtime::CommandInfo* info = runtime::commandInfo(msgId);
    AckForm form = info ? formOf(*info) : AckForm::NONE;
    const runtime::MsgData* value = nullptr;
    switch (form) {
        case AckForm::NONE:
            return -2;
        case AckForm::ECHO:
            value = data;
            break;
        case AckForm::REPLY:
            value = reply;
            break;
        case AckForm::BARE:
            break;
    }
    if (form != AckForm::BARE && !value) {
        return -2;
    }
    char paramId[MAX_PARAM_ID_LEN];
    char paramValue[MAX_PARAM_VALUE_LEN];
    setParamId(paramId, target);
    setParamValue(paramValue, msgId, value);
    mavlink_message_t frame;
    channel().packAck(&frame, getMavlinkSystemId(target), getMavlinkComponentId(target), paramId, paramValue,
                      result == 0 ? 0 : RESULT_FAILED);
    return write(&frame, target);
}

}  // namespace kov
