#include "aal/msg/MavlinkParamExtSetMsg.h"

#include "aal/msg/MsgDataEvtEnabledState.h"

namespace kov {
namespace {

runtime::ParamExtChannel& channel() {
    static runtime::ParamExtChannel instance;
    return instance;
}

}  // namespace

MavlinkParamExtSetMsg::MavlinkParamExtSetMsg(const mavlink_message_t* frame) : mTarget(&Component::null()) {
    if (!frame) {
        return;
    }
    mavlink_param_ext_set_t set;
    mavlink_msg_param_ext_set_decode(frame, &set);
    mTarget = &Component::getComponent(set.target_component, set.target_system);
    mInitDone = parse(frame, set.param_id, set.param_value);
}

bool MavlinkParamExtSetMsg::parseCommand(const runtime::CommandInfo& info, const runtime::ParamExtCommand& command) {
    using runtime::CommandKind;
    switch (info.kind) {
        case CommandKind::QUERY:
            mReply = runtime::createValue(info.reply);
            break;
        case CommandKind::COMMAND:
            break;
        case CommandKind::REQUEST: {
            if (!command.hasData) {
                return false;
            }
            if (info.id == MSG_ID_ENABLE_EVENT) {
                auto state = std::make_unique<MsgDataEvtEnabledState>();
                char text[MAX_PARAM_VALUE_LEN + 1] = {};
                command.data.copy(text, MAX_PARAM_VALUE_LEN);
                if (!state->setValue(text)) {
                    return false;
                }
                // A component that sends its own subscription subscribes itself.
                if (!(getComponent() == Component::null())) {
                    state->setComponent(getComponent());
                }
                mData = std::move(state);
                break;
            }
            char text[MAX_PARAM_VALUE_LEN + 1] = {};
            command.data.copy(text, MAX_PARAM_VALUE_LEN);
            mData = runtime::parseRequestValue(info.id, text);
            if (!mData) {
                return false;
            }
            if (info.reply != runtime::ValueClass::NONE) {
                mReply = runtime::createValue(info.reply);
            }
            break;
        }
        default:
            return false;
    }
    mMsgId = info.id;
    return true;
}

int MavlinkParamExtSetMsg::send(int msgId, const runtime::MsgData* data, const Component& target) {
    const runtime::CommandInfo* info = runtime::commandInfo(msgId);
    if (!info) {
        return -2;
    }
    using runtime::CommandKind;
    if (info->kind == CommandKind::REQUEST) {
        if (!data) {
            return -2;
        }
    } else if (info->kind == CommandKind::QUERY || info->kind == CommandKind::COMMAND) {
        data = nullptr;
    } else {
        return -2;
    }
    char paramId[MAX_PARAM_ID_LEN];
    char paramValue[MAX_PARAM_VALUE_LEN];
    setParamId(paramId, target);
    setParamValue(paramValue, msgId, data);
    mavlink_message_t frame;
    channel().packSet(&frame, getMavlinkSystemId(target), getMavlinkComponentId(target), target.getSid(),
                      target.getId(), paramId, paramValue);
    return write(&frame, target);
}

}  // namespace kov
