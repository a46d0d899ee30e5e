#include "aal/msg/MavlinkMsg.h"

#include <cstdio>
#include <cstring>

#include "aal/links/LinkManager.h"
#include "aal/msg/MsgManager.h"

namespace kov {
namespace {

// Where the common dialect keeps target_system and target_component in the payload of the messages that name
// their own target. Fields that MAVLink 2 truncation cut off read as 0: the receiver zero-fills the payload.
struct TargetFields {
    uint32_t msgId;
    uint8_t systemOffset;
    uint8_t componentOffset;
};

constexpr TargetFields kTargetFields[] = {
    {4, 12, 13},    // PING
    {20, 2, 3},     // PARAM_REQUEST_READ
    {21, 0, 1},     // PARAM_REQUEST_LIST
    {23, 4, 5},     // PARAM_SET
    {37, 4, 5},     // MISSION_REQUEST_PARTIAL_LIST
    {38, 4, 5},     // MISSION_WRITE_PARTIAL_LIST
    {39, 32, 33},   // MISSION_ITEM
    {40, 2, 3},     // MISSION_REQUEST
    {41, 2, 3},     // MISSION_SET_CURRENT
    {43, 0, 1},     // MISSION_REQUEST_LIST
    {44, 2, 3},     // MISSION_COUNT
    {45, 0, 1},     // MISSION_CLEAR_ALL
    {47, 0, 1},     // MISSION_ACK
    {51, 2, 3},     // MISSION_REQUEST_INT
    {54, 24, 25},   // SAFETY_SET_ALLOWED_AREA
    {66, 2, 3},     // REQUEST_DATA_STREAM
    {73, 32, 33},   // MISSION_ITEM_INT
    {75, 30, 31},   // COMMAND_INT
    {76, 30, 31},   // COMMAND_LONG
    {77, 8, 9},     // COMMAND_ACK
    {82, 36, 37},   // SET_ATTITUDE_TARGET
    {84, 50, 51},   // SET_POSITION_TARGET_LOCAL_NED
    {86, 50, 51},   // SET_POSITION_TARGET_GLOBAL_INT
    {110, 1, 2},    // FILE_TRANSFER_PROTOCOL
    {117, 4, 5},    // LOG_REQUEST_LIST
    {119, 10, 11},  // LOG_REQUEST_DATA
    {121, 0, 1},    // LOG_ERASE
    {122, 0, 1},    // LOG_REQUEST_END
    {123, 0, 1},    // GPS_INJECT_DATA
    {139, 41, 42},  // SET_ACTUATOR_CONTROL_TARGET
    {248, 3, 4},    // V2_EXTENSION
    {256, 8, 9},    // SETUP_SIGNING
    {258, 0, 1},    // PLAY_TUNE
    {266, 2, 3},    // LOGGING_DATA
    {267, 2, 3},    // LOGGING_DATA_ACKED
    {268, 2, 3},    // LOGGING_ACK
    {320, 2, 3},    // PARAM_EXT_REQUEST_READ
    {321, 0, 1},    // PARAM_EXT_REQUEST_LIST
};

}  // namespace

const Component& MavlinkMsg::getTargetComponent(const mavlink_message_t* frame) {
    if (!frame) {
        return Component::null();
    }
    for (const auto& fields : kTargetFields) {
        if (fields.msgId == frame->msgid) {
            const auto* payload = reinterpret_cast<const uint8_t*>(_MAV_PAYLOAD(frame));
            return Component::getComponent(payload[fields.componentOffset], payload[fields.systemOffset]);
        }
    }
    return Component::null();
}

bool MavlinkMsg::isFrom(const mavlink_message_t* frame, const Component& component) {
    return frame && component.equals(frame->compid, frame->sysid);
}

bool MavlinkMsg::parse(const mavlink_message_t* frame, const char (&paramId)[MAX_PARAM_ID_LEN],
                       const char (&paramValue)[MAX_PARAM_VALUE_LEN]) {
    if (!frame) {
        return false;
    }
    memcpy(mParamId, paramId, sizeof(mParamId));
    if (Component::name2default(getParamId()) == Component::null()) {
        return false;
    }
    setComponent(frame);
    memcpy(mParamValue, paramValue, sizeof(mParamValue));
    const runtime::CommandCatalogue* catalogue = MsgManager::getCatalogue();
    if (!catalogue) {
        return false;
    }
    runtime::ParamExtCommand command = runtime::readCommand(*catalogue, runtime::fieldText(mParamValue));
    const runtime::CommandInfo* info = runtime::commandInfo(command.id);
    return info && parseCommand(*info, command);
}

std::unique_ptr<runtime::MsgData> MavlinkMsg::parseValue(runtime::ValueClass valueClass, std::string_view text) {
    std::unique_ptr<runtime::MsgData> value = runtime::createValue(valueClass);
    if (!value) {
        return nullptr;
    }
    char buffer[MAX_PARAM_VALUE_LEN + 1] = {};
    // copy(), not memcpy: the value after a bare separator is an empty view without storage.
    text.copy(buffer, MAX_PARAM_VALUE_LEN);
    return value->parse(buffer) ? std::move(value) : nullptr;
}

void MavlinkMsg::setComponent(const mavlink_message_t* frame) {
    mComponent = &Component::getComponent(frame->compid, frame->sysid);
}

uint8_t MavlinkMsg::getMavlinkSystemId(const Component& /*target*/) {
    return Component::SID_DEFAULT;
}

uint8_t MavlinkMsg::getMavlinkComponentId(const Component& target) {
    if (!target.isKOVComponent()) {
        return Component::ID_KOV_OTHER;
    }
    const Component& own = Component::getCurComponent();
    const struct {
        const Component& role;
        Component::Id id;
    } roles[] = {{Component::defaultMaster(), Component::ID_KOV_MASTER},
                 {Component::defaultSlave(), Component::ID_KOV_SLAVE},
                 {Component::defaultMerlok2M(), Component::ID_KOV_MERLOK2M},
                 {Component::defaultMerlok2S(), Component::ID_KOV_MERLOK2S}};
    for (const auto& role : roles) {
        if (own == role.role) {
            return role.id;
        }
    }
    return Component::ID_KOV_OTHER;
}

void MavlinkMsg::setParamId(char (&paramId)[MAX_PARAM_ID_LEN], const Component& target) {
    runtime::fillField(paramId, target.isKOVComponent() ? target.getName() : Component::getCurComponent().getName());
}

void MavlinkMsg::setParamValue(char (&paramValue)[MAX_PARAM_VALUE_LEN], int msgId, const runtime::MsgData* value) {
    std::string_view name = MsgManager::msgId2String(msgId);
    runtime::fillParamValue(paramValue, name, value);
}

int MavlinkMsg::write(const mavlink_message_t* frame, const Component& target) {
    LinkManager* links = LinkManager::getInstance();
    if (!links) {
        return -4;
    }
    uint8_t buffer[MAVLINK_MAX_PACKET_LEN];
    uint16_t length = mavlink_msg_to_send_buffer(buffer, frame);
    return links->write(target, LinkAttribute::LINK_DATA_TYPE_CTRL, reinterpret_cast<const char*>(buffer), length);
}

}  // namespace kov
