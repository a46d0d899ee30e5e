#include "aal/dpc/DataReceiverMaster.h"

#include <cstring>

#include <runtime/Log.h>

#include "aal/links/LinkManager.h"
#include "aal/setting/Settings.h"

namespace kov {
namespace {

constexpr Component::Id ID_ZOR_MASTER = 88;
constexpr Component::Id ID_ZOR_SLAVE = 89;

bool isFrom(const mavlink_message_t& frame, const Component& component) {
    return component.equals(frame.compid, frame.sysid);
}

void addAll(std::vector<const Component*>& out, Component::Id id) {
    Component::getComponents(id, out);
}

void addRtk(std::vector<const Component*>& out) {
    Component::getComponents(Settings::DefaultComponentNameRTK, out);
}

// What the pilot's side sends for the flight controller alone.
bool isPilotCommand(uint32_t msgId) {
    switch (msgId) {
        case MAVLINK_MSG_ID_CHANGE_OPERATOR_CONTROL:
        case MAVLINK_MSG_ID_SET_MODE:
        case MAVLINK_MSG_ID_RC_CHANNELS_SCALED:
        case MAVLINK_MSG_ID_RC_CHANNELS_RAW:
        case MAVLINK_MSG_ID_PARAM_MAP_RC:
        case MAVLINK_MSG_ID_RC_CHANNELS:
        case MAVLINK_MSG_ID_RC_CHANNELS_OVERRIDE:
        case MAVLINK_MSG_ID_SET_HOME_POSITION:
            return true;
        default:
            return false;
    }
}

}  // namespace

void DataReceiverMaster::route(const mavlink_message_t& frame, const Component& link,
                               std::vector<const Component*>& out) {
    const Component& target = MavlinkMsg::getTargetComponent(&frame);
    const Component& fc = Component::defaultFlightControl();
    const Component& camera = Component::defaultCamera();
    const Component& gc = Component::defaultGroundControl();
    if (target.isKnown()) {
        out.push_back(&target);
    } else if (link == fc) {
        if (isFrom(frame, fc)) {
            if (frame.msgid == MAVLINK_MSG_ID_GLOBAL_POSITION_INT) {
                addAll(out, ID_ZOR_MASTER);
            }
            out.push_back(&gc);
        }
    } else if (link == camera) {
        if (isFrom(frame, camera) || isFrom(frame, Component::defaultGimbal())) {
            out.push_back(&gc);
        }
    } else if (link == Component::defaultSlave()) {
        if (target == Component::all() || frame.msgid == MAVLINK_MSG_ID_HEARTBEAT) {
            out.push_back(&fc);
            out.push_back(&camera);
        } else if (isPilotCommand(frame.msgid)) {
            out.push_back(&fc);
        } else if (frame.msgid == MAVLINK_MSG_ID_GPS_RTCM_DATA) {
            addRtk(out);
        } else if (frame.compid == ID_ZOR_SLAVE) {
            addAll(out, ID_ZOR_MASTER);
        } else if (frame.msgid == MAVLINK_MSG_ID_PARAM_EXT_SET && isFrom(frame, gc) &&
                   strncmp(reinterpret_cast<const char*>(_MAV_PAYLOAD(&frame)) + 2, "NOVATE1_", 8) == 0) {
            addRtk(out);
        } else {
            LOGW("Forward message (%d) from (%d, %d) to Camera by default!", frame.msgid, frame.compid, frame.sysid);
            out.push_back(&camera);
        }
    } else {
        out.push_back(&Component::defaultSlave());
    }
}

bool DataReceiverMaster::handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length) {
    if (DataReceiver::handleMavlinkMsg(frame, raw, length)) {
        return true;
    }
    return routeByRole(frame, raw, length, route);
}

const Component& DataReceiverMaster::getTargetComponent(const MavlinkMsg* message) const {
    if (!message) {
        LOGW("Invalid input parameters!");
        return Component::null();
    }
    const Component& sender = message->getComponent();
    const Component& link = linkComponent();
    if (sender == Component::defaultGroundControl()) {
        return Component::defaultGroundControl();
    }
    if (sender == Component::defaultSlave()) {
        return Component::defaultSlave();
    }
    if (link == Component::defaultSlave()) {
        return Component::defaultMerlok2S();
    }
    if (link == Component::defaultMerlok2M()) {
        return Component::defaultMerlok2M();
    }
    LOGW("Ignore messages from Component (%s)!", sender.getFullName());
    return Component::null();
}

void DataReceiverSlave::route(const mavlink_message_t& frame, const Component& link,
                              std::vector<const Component*>& out) {
    const Component& target = MavlinkMsg::getTargetComponent(&frame);
    const Component& gc = Component::defaultGroundControl();
    if (!(target == Component::null()) && !(target == Component::all())) {
        out.push_back(&target);
    } else if (link == Component::defaultMaster()) {
        if (frame.compid == ID_ZOR_MASTER) {
            addAll(out, ID_ZOR_SLAVE);
        }
        out.push_back(&gc);
    } else if (link.equals(ID_ZOR_SLAVE, Component::SID_DEFAULT)) {
        out.push_back(&gc);
        out.push_back(&Component::defaultMaster());
    } else {
        out.push_back(&Component::defaultMaster());
    }
}

bool DataReceiverSlave::handleMavlinkMsg(const mavlink_message_t* frame, const char* raw, unsigned length) {
    if (DataReceiver::handleMavlinkMsg(frame, raw, length)) {
        return true;
    }
    return routeByRole(frame, raw, length, route);
}

const Component* DataReceiverSlave::onNoBounce(const Component& destination) const {
    return Component::isRegistered(destination) ? nullptr : &Component::defaultGroundControl();
}

const Component& DataReceiverSlave::getTargetComponent(const MavlinkMsg* message) const {
    if (!message) {
        LOGW("Invalid input parameters!");
        return Component::null();
    }
    const Component& sender = message->getComponent();
    const Component& link = linkComponent();
    if (sender == Component::defaultGroundControl()) {
        return Component::defaultGroundControl();
    }
    if (sender == Component::defaultMaster()) {
        return Component::defaultMaster();
    }
    if (link == Component::defaultMerlok2S()) {
        return Component::defaultMerlok2S();
    }
    if (link == Component::defaultMaster()) {
        return Component::defaultMerlok2M();
    }
    LOGW("Ignore messages from Component (%s)!", sender.getFullName());
    return Component::null();
}

}  // namespace kov
